/*
 * Covers the start-up steps that need no client: checking the serve options, settling the protocol
 * version, reading booleans, building the handshake line, refusing to run and choosing the socket
 * directory. Functions that return a result are compared directly. Those that write to standard
 * error run inside Descriptor2Of, which puts a pipe in place of descriptor 2 for the length of the
 * call.
 */
#include "internal/plugin/handshake.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "internal/plugin/decimal.h"
#include "internal/plugin/serve_options.h"
#include "internal/plugin/socket.h"

namespace vantle::plugin {
namespace {

// What `action` writes to descriptor 2.
template <typename Action>
std::string Descriptor2Of(Action action) {
  int fds[2];
  // Nothing reads the pipe until the action has returned, so its output must fit in the pipe's
  // buffer.
  EXPECT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
  // Keeps the real standard error open under another number, so that it can be put back.
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(fds[1], STDERR_FILENO);
  action();
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(fds[1]);
  std::string text;
  char buffer[4096];
  // Both copies of the write end are closed by now, descriptor 2 through dup2 and fds[1] through
  // close, so the loop ends at end of file.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  return text;
}

TEST(ServeOptionsTest, ChecksAddressThenProtocolVersion) {
  struct Case {
    ServeOptions options;
    std::string want;
  };
  const std::string prefix = "unable to validate ServeOpts: ";
  const std::string format =
      "unable to validate Address: expected hostname/namespace/type "
      "format, got: ";
  // The address is checked first, so an empty address with version 7 reports only the address.
  // Version 0 counts as unset, and an address needs exactly three parts, none of them empty.
  const Case cases[] = {
      {{"registry.terraform.io/tools/vantle", false, 0}, ""},
      {{"registry.terraform.io/tools/vantle", false, 5}, ""},
      {{"registry.terraform.io/tools/vantle", false, 6}, ""},
      {{"registry.terraform.io/tools/vantle", true, 0}, ""},
      {{"", false, 7}, prefix + "Address must be provided"},
      {{"tools/vantle", false, 0}, prefix + format + "tools/vantle"},
      {{"a/b/c/d", false, 0}, prefix + format + "a/b/c/d"},
      {{"a//c", false, 0}, prefix + format + "a//c"},
      {{"/b/c", false, 0}, prefix + format + "/b/c"},
      {{"a/b/", false, 0}, prefix + format + "a/b/"},
      {{"a/b/c", false, 4}, prefix + "ProtocolVersion, if set, must be 5 or 6"},
      {{"a/b/c", false, -6}, prefix + "ProtocolVersion, if set, must be 5 or 6"},
  };
  for (const Case& c : cases) {
    const absl::Status valid = ValidateServeOptions(c.options);
    EXPECT_EQ(valid.message(), c.want);
    EXPECT_EQ(valid.code(),
              c.want.empty() ? absl::StatusCode::kOk : absl::StatusCode::kInvalidArgument);
  }
}

TEST(DecimalTest, ReadsWhatGoAtoiReads) {
  EXPECT_EQ(ParseDecimal("6"), 6);
  EXPECT_EQ(ParseDecimal("+6"), 6);
  EXPECT_EQ(ParseDecimal("-6"), -6);
  EXPECT_EQ(ParseDecimal("007"), 7);
  EXPECT_EQ(ParseDecimal("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(ParseDecimal("-9223372036854775808"), INT64_MIN);
  // 9223372036854775808 is one more than INT64_MAX, though its negative is accepted above. The
  // last entry is a digit outside ASCII, which is refused too.
  for (const char* bad :
       {"", "+", "-", " 6", "6 ", "+-6", "++6", "6a", "0x6", "1e3", "9223372036854775808", "١"}) {
    EXPECT_EQ(ParseDecimal(bad), std::nullopt) << bad;
  }
}

TEST(ProtocolVersionTest, AlwaysSixAndReportsPiecesThatAreNoIntegers) {
  struct Case {
    std::string versions;
    std::string want;
  };
  // Pieces are split at commas and not trimmed, so "5, 6" complains about " 6" alone. A lone comma
  // makes two empty pieces and two reports with nothing between them, while an empty list makes
  // none. The newline in "six\n" is reported as a backslash and an n.
  const Case cases[] = {
      {"", ""},
      {"5", ""},
      {"5,6,+7,-1", ""},
      {"5, 6", R"(server sent invalid plugin version " 6")"},
      {",", R"(server sent invalid plugin version ""server sent invalid plugin version "")"},
      {"six\n", R"(server sent invalid plugin version "six\n")"},
  };
  for (const Case& c : cases) {
    // Starts at 0, so the 6 checked below can only come from the call inside the lambda. It is
    // expected even when the list does not offer it, as with "5".
    int version = 0;
    EXPECT_EQ(Descriptor2Of([&] { version = NegotiateProtocolVersion(c.versions); }), c.want);
    EXPECT_EQ(version, 6);
  }
}

TEST(HandshakeTest, ReadsTrueLikeGo) {
  for (const char* yes : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_TRUE(ReadsTrue(yes));
  // Only fixed spellings count, not any mix of case: "tRUE" is refused although "TRUE" and "True"
  // are accepted.
  for (const char* no : {"", "0", "f", "false", "tRUE", "yes", " true", "2"}) {
    EXPECT_FALSE(ReadsTrue(no)) << no;
  }
}

TEST(HandshakeTest, LineHasSixOrSevenFields) {
  Handshake handshake;
  handshake.socket_path = "/tmp/plugin42";
  // Without a certificate the sixth field is empty but keeps its bar, so a seventh field does not
  // shift it. The assertions build on one another, since they change the same object.
  EXPECT_EQ(HandshakeLine(handshake), "1|6|unix|/tmp/plugin42|grpc|\n");
  handshake.multiplex_field = true;
  EXPECT_EQ(HandshakeLine(handshake), "1|6|unix|/tmp/plugin42|grpc||true\n");
  handshake.server_certificate = "MIIB";
  EXPECT_EQ(HandshakeLine(handshake), "1|6|unix|/tmp/plugin42|grpc|MIIB|true\n");
}

TEST(HandshakeTest, RefusalIsThreeLines) {
  EXPECT_EQ(Descriptor2Of(WriteRefusal),
            "This binary is a plugin. These are not meant to be executed directly.\n"
            "Please execute the program that consumes these plugins, which will\n"
            "load any plugins automatically\n");
}

TEST(SocketDirectoryTest, PluginDirThenTmpdirThenTmp) {
  // The first non-empty argument wins, and /tmp is used when both are empty.
  EXPECT_EQ(SocketDirectory("/a", "/b"), "/a");
  EXPECT_EQ(SocketDirectory("", "/b"), "/b");
  EXPECT_EQ(SocketDirectory("", ""), "/tmp");
}

}  // namespace
}  // namespace vantle::plugin
