// The provider process as Terraform sees it: started with the handshake environment, answering
// with one handshake line, serving its services on a Unix socket (with mutual TLS when asked),
// forwarding its standard streams, logging JSON lines, and ending on Shutdown.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <grpcpp/generic/generic_stub.h>

#include "google/protobuf/descriptor.pb.h"
#include "google/protobuf/empty.pb.h"
#include "grpc/health/v1/health.grpc.pb.h"
#include "grpc/reflection/v1/reflection.grpc.pb.h"
#include "plugin.grpc.pb.h"
#include "printer.grpc.pb.h"
#include "tests/support/log_lines.h"
#include "tests/support/plugin_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_pki.h"
#include "tfplugin6.grpc.pb.h"

namespace vantle::testsupport {
namespace {

using namespace std::chrono_literals;
using grpc::health::v1::HealthCheckRequest;
using grpc::health::v1::HealthCheckResponse;

// Both the cookie test and the argument test compare standard error with this whole text, so its
// line breaks and the newline at the end count too.
constexpr const char* kRefusal =
    "This binary is a plugin. These are not meant to be executed directly.\n"
    "Please execute the program that consumes these plugins, which will\n"
    "load any plugins automatically\n";

// Gives bare file names in whatever order the directory yields them. The callers only ask whether
// the list is empty, so it is not sorted. A directory that cannot be opened throws and fails the
// test.
std::vector<std::string> DirectoryEntries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

bool PathExists(const std::string& path) {
  struct stat info {};
  // `lstat` does not follow links, so even a dangling symbolic link counts as present. Failures
  // other than a missing file also give false.
  return ::lstat(path.c_str(), &info) == 0;
}

// The soft and hard core-size limits of process `pid` as /proc/PID/limits writes them ("0 0",
// "unlimited unlimited"); "" when the line cannot be read.
std::string CoreSizeLimits(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  constexpr std::string_view kName = "Max core file size";
  for (std::string line; std::getline(limits, line);) {
    if (!line.starts_with(kName)) continue;
    // After the name come padding, the soft limit, the hard limit and a unit. `>>` skips the
    // padding, and taking two words leaves the unit out: "   0     0     bytes" becomes "0 0".
    std::istringstream values(line.substr(kName.size()));
    std::string soft, hard;
    values >> soft >> hard;
    return soft + " " + hard;
  }
  return "";
}

// The deadline is a fixed point in time that starts running here, not when the call is made, and
// for a stream it covers the stream's whole life. gRPC allows a context to serve one call only, so
// callers make a new one for each.
std::unique_ptr<grpc::ClientContext> ContextWithDeadline(std::chrono::milliseconds limit = 5s) {
  auto context = std::make_unique<grpc::ClientContext>();
  context->set_deadline(std::chrono::system_clock::now() + limit);
  return context;
}

grpc::Status CheckHealth(const std::shared_ptr<grpc::Channel>& channel, const std::string& service,
                         HealthCheckResponse& response) {
  auto stub = grpc::health::v1::Health::NewStub(channel);
  HealthCheckRequest request;
  request.set_service(service);
  // The temporary context lives until the end of this full expression, which is long enough
  // because `Check` blocks until the call is over.
  return stub->Check(ContextWithDeadline().get(), request, &response);
}

// Blocks until the call ends in one way or another, at most for the default five seconds of its
// context.
void CallShutdown(const std::shared_ptr<grpc::Channel>& channel) {
  auto stub = ::plugin::GRPCController::NewStub(channel);
  ::plugin::Empty request;
  ::plugin::Empty response;
  // The server may stop before answering: only the process's end is checked.
  (void)stub->Shutdown(ContextWithDeadline().get(), request, &response);
}

// Most tests here follow one order: `Launch`, `ReadHandshake`, `Connect` with the handshake, the
// checks, then `ShutDownCleanly`. GoogleTest builds a new fixture for each test, so the temporary
// directory is not shared between them.
class PluginProcessTest : public ::testing::Test {
 protected:
  // Starts `binary` with the environment Terraform would give it, cookie included. Entries of
  // `extra` win over the defaults: an empty `TMPDIR` moves the socket to /tmp, and an empty cookie
  // lets `-debug` work. Tests that need no cookie at all call `PluginProcess::Start` themselves.
  std::unique_ptr<PluginProcess> Launch(const std::map<std::string, std::string>& extra = {},
                                        const std::string& binary = ProviderBinary(),
                                        const std::vector<std::string>& arguments = {}) {
    auto process =
        PluginProcess::Start(TerraformEnvironment(tmp_.path(), extra), binary, arguments);
    // A fatal `ASSERT_` needs a function returning void, so a failed start is only recorded here
    // and the null pointer still goes back to the caller.
    EXPECT_NE(process, nullptr) << "cannot start " << binary;
    return process;
  }

  // Shuts the process down through the controller and checks that it ends with status 0,
  // leaving no socket file.
  void ShutDownCleanly(PluginProcess& process, const PluginHandshake& handshake,
                       const TlsIdentity* client = nullptr) {
    // The order matters: the call asks the process to stop, the wait sees it gone, and only then
    // can the socket file be expected to have disappeared. A server started with a client
    // certificate needs the matching `client` here, or the call does not get in.
    CallShutdown(PluginProcess::Connect(handshake, client));
    EXPECT_EQ(process.WaitForExit(), 0) << process.Stderr();
    EXPECT_FALSE(PathExists(handshake.socket_path()));
  }

  // Belongs to the fixture, so it outlives the process objects that the test bodies hold as locals
  // and whose sockets lie in it.
  TempDir tmp_;
};

TEST_F(PluginProcessTest, RefusesToRunWithoutTerraformsCookie) {
  // No cookie, an empty one, a wrong one, and two near misses: one newline too many and the first
  // character missing. The near misses show that the comparison is exact, with no trimming or
  // partial match.
  const std::vector<std::optional<std::string>> cookies = {
      std::nullopt, "", "not-the-cookie", std::string(kTerraformProviderCookie) + "\n",
      std::string(kTerraformProviderCookie).substr(1)};
  for (const auto& cookie : cookies) {
    // Built by hand because `Launch` would add the right cookie.
    std::map<std::string, std::string> environment = {{"TMPDIR", tmp_.path()}};
    // `nullopt` leaves the variable out altogether, which is a different case from setting it to
    // an empty string.
    if (cookie) environment["TF_PLUGIN_MAGIC_COOKIE"] = *cookie;
    auto process = PluginProcess::Start(environment);
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(process->WaitForExit(), 1);
    EXPECT_EQ(process->Stderr(), kRefusal);
    EXPECT_EQ(process->Stdout(), "");
    // The refusal has to come before a socket is made, or at least leave none behind.
    EXPECT_TRUE(DirectoryEntries(tmp_.path()).empty());
  }
}

TEST_F(PluginProcessTest, VersionFlagPrintsTheBuildVersion) {
  for (const std::string flag : {"-version", "--version"}) {
    // Started without the cookie, since the cookie would make the flag ignored.
    auto process = PluginProcess::Start({{"TMPDIR", tmp_.path()}}, ProviderBinary(), {flag});
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(process->WaitForExit(), 0) << flag;
    EXPECT_EQ(process->Stdout(), std::string(VANTLE_BUILD_VERSION) + "\n");
    EXPECT_EQ(process->Stderr(), "");
    EXPECT_TRUE(DirectoryEntries(tmp_.path()).empty());
  }
}

TEST_F(PluginProcessTest, OtherArgumentsKeepTheRefusal) {
  // Each case is close to something accepted: `-debug` with a value that is no boolean, `-debug`
  // followed by an extra word, and `-v`, which is not taken as short for `-version`.
  const std::vector<std::vector<std::string>> cases = {
      {"-help"}, {"-debug=maybe"}, {"-debug", "plan"}, {"--verbose"}, {"-v"}};
  for (const auto& arguments : cases) {
    auto process = PluginProcess::Start({{"TMPDIR", tmp_.path()}}, ProviderBinary(), arguments);
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(process->WaitForExit(), 1) << arguments[0];
    EXPECT_EQ(process->Stderr(), kRefusal);
    EXPECT_EQ(process->Stdout(), "");
    EXPECT_TRUE(DirectoryEntries(tmp_.path()).empty());
  }
}

// The counterpart of the flag tests without a cookie: `-version` and `-debug` have an effect
// there, but here the ordinary handshake line must appear as if no argument had been given.
TEST_F(PluginProcessTest, TerraformsCookieMakesTheArgumentsIgnored) {
  for (const std::string flag : {"-debug", "-version", "--anything"}) {
    auto process = Launch({}, ProviderBinary(), {flag});
    const auto handshake = process->ReadHandshake();
    // Must be fatal, because the lines below dereference the optional.
    ASSERT_TRUE(handshake) << flag << ": " << process->Stdout() << process->Stderr();
    EXPECT_EQ(process->Stdout(), "1|6|unix|" + handshake->socket_path() + "|grpc|\n");
    ShutDownCleanly(*process, *handshake);
  }
}

// The line of standard output that begins with `prefix`, once `process` has written all of it;
// empty if it does not within `limit`.
std::string WaitForStdoutLine(const PluginProcess& process, const std::string& prefix,
                              std::chrono::milliseconds limit = 10s) {
  // The sleep stands in the loop's step, so the first look happens at once. The deadline is
  // checked after a look, so the output is examined at least once even with a limit of zero.
  for (const auto deadline = std::chrono::steady_clock::now() + limit;;
       std::this_thread::sleep_for(10ms)) {
    // One copy per round, so that all the positions below refer to the same text while the process
    // may still be writing.
    const std::string out = process.Stdout();
    // The prefix counts only at the start of a line: at the very beginning of the output or
    // straight after a newline. The same text in the middle of a line is passed over.
    const size_t start = out.starts_with(prefix) ? 0 : out.find("\n" + prefix);
    if (start != std::string::npos) {
      const size_t begin = start == 0 ? 0 : start + 1;
      const size_t end = out.find('\n', begin);
      // Without its newline the line may be only half written, so the loop goes on waiting instead
      // of returning a part of it.
      if (end != std::string::npos) return out.substr(begin, end - begin);
    }
    if (std::chrono::steady_clock::now() >= deadline) return "";
  }
}

// The socket path in a TF_REATTACH_PROVIDERS line (one without escapes in it).
std::string ReattachedSocket(const std::string& line) {
  const std::string key = R"("String":")";
  const size_t start = line.find(key);
  if (start == std::string::npos) return "";
  // The value runs from the end of the key to the next quote. In `{"String":"/tmp/p1"}` the key
  // starts at 1 and is 10 long, so the value starts at 11; the closing quote is at 18, and 18 - 1
  // - 10 gives the 7 characters of `/tmp/p1`.
  return line.substr(start + key.size(), line.find('"', start + key.size()) - start - key.size());
}

// What Terraform's client connects to for a TF_REATTACH_PROVIDERS line: the socket, plain gRPC.
PluginHandshake ReattachedHandshake(const std::string& line) {
  // Puts the reattach data into the same six fields a handshake line has, so `Connect` serves both
  // ways of starting. The last field, where a server certificate would stand, is empty.
  return {{"1", "6", "unix", ReattachedSocket(line), "grpc", ""}};
}

TEST_F(PluginProcessTest, DebugFlagServesOnItsOwnUntilInterrupted) {
  // What Terraform's handshake would switch on has no effect: a reattached provider is reached
  // over plain gRPC.
  const TlsIdentity terraform = MakeSelfSigned("localhost", "P-521");
  // `Launch` is not used because its cookie would make `-debug` ignored. The certificate and the
  // multiplex switch are set on purpose, to show that debug mode takes no notice of them.
  auto process = PluginProcess::Start({{"TMPDIR", tmp_.path()},
                                       {"PLUGIN_CLIENT_CERT", terraform.cert_pem},
                                       {"PLUGIN_MULTIPLEX_GRPC", "true"}},
                                      ProviderBinary(), {"-debug"});
  ASSERT_NE(process, nullptr);
  const std::string prefix = "TF_REATTACH_PROVIDERS='";
  const std::string line = WaitForStdoutLine(*process, prefix);
  ASSERT_FALSE(line.empty()) << process->Stdout() << process->Stderr();

  const std::string socket = ReattachedSocket(line);
  EXPECT_EQ(std::filesystem::path(socket).parent_path(), tmp_.path());
  // `regex_match` must cover the whole name, so nothing may stand before "plugin" or after the
  // digits.
  EXPECT_TRUE(std::regex_match(std::filesystem::path(socket).filename().string(),
                               std::regex("plugin[0-9]+")))
      << line;
  // Compares the complete line, with the real process number and socket filled in. That fixes the
  // order of the keys, the absence of spaces and the single quotes that let a shell take the line
  // as an assignment.
  EXPECT_EQ(line, prefix + R"({"registry.terraform.io/tools/vantle":{"Protocol":"grpc",)" +
                      R"("ProtocolVersion":6,"Pid":)" + std::to_string(process->pid()) +
                      R"(,"Test":true,"Addr":{"Network":"unix","String":")" + socket + "\"}}}'");
  EXPECT_FALSE(process->Stdout().starts_with("1|")) << "a handshake line in debug mode";

  const auto channel = PluginProcess::Connect(ReattachedHandshake(line));
  HealthCheckResponse health;
  ASSERT_TRUE(CheckHealth(channel, "plugin", health).ok());
  tfplugin6::GetMetadataCall::Response metadata;
  // Besides showing that the provider service answers, this call produces the `tf_rpc` log line
  // that is waited for below.
  ASSERT_TRUE(tfplugin6::Provider::NewStub(channel)
                  ->GetMetadata(ContextWithDeadline().get(), {}, &metadata)
                  .ok());
  ASSERT_EQ(metadata.data_sources_size(), 1);
  // The log lines stay on the process's own standard error.
  ASSERT_TRUE(process->WaitForStderr("\"tf_rpc\":\"GetMetadata\"")) << process->Stderr();

  // Taken before the signal, so that the last check can show that stopping prints nothing more on
  // standard output.
  const std::string out_before = process->Stdout();
  // In debug mode one interrupt ends the process with status 0. A provider started through the
  // handshake ignores the same signal and waits for Shutdown.
  ASSERT_EQ(::kill(process->pid(), SIGINT), 0);
  EXPECT_EQ(process->WaitForExit(), 0) << process->Stderr();
  EXPECT_FALSE(PathExists(socket));
  EXPECT_EQ(process->Stdout(), out_before);
}

TEST_F(PluginProcessTest, DebugModeLeavesTheStandardStreamsAlone) {
  // The empty cookie replaces the one `Launch` supplies; otherwise `-debug` would be ignored. The
  // probe binary also serves `Printer`, which writes the requested texts to the process's own
  // output streams.
  auto process = Launch({{"TF_PLUGIN_MAGIC_COOKIE", ""}}, STDIO_PROBE_BINARY, {"-debug"});
  const std::string line = WaitForStdoutLine(*process, "TF_REATTACH_PROVIDERS='");
  ASSERT_FALSE(line.empty()) << process->Stdout() << process->Stderr();
  const auto channel = PluginProcess::Connect(ReattachedHandshake(line));
  // Terraform opens StreamStdio on a reattached provider too; nothing is held back for it.
  auto stdio_context = ContextWithDeadline(10s);
  // The stream is held open without being read. If the output were diverted into it, as happens
  // after a handshake, the two waits below would not find the text.
  auto pieces = ::plugin::GRPCStdio::NewStub(channel)->StreamStdio(stdio_context.get(),
                                                                   google::protobuf::Empty());

  vantle::testing::PrintRequest print;
  print.set_out("to stdout\n");
  print.set_err("to stderr\n");
  vantle::testing::PrintResponse printed;
  ASSERT_TRUE(vantle::testing::Printer::NewStub(channel)
                  ->Print(ContextWithDeadline().get(), print, &printed)
                  .ok());
  // The text has to show up on the real streams. After a handshake the opposite holds: it arrives
  // through StreamStdio and is absent from the real standard error.
  EXPECT_TRUE(process->WaitForStderr("to stderr\n")) << process->Stderr();
  EXPECT_EQ(WaitForStdoutLine(*process, "to stdout"), "to stdout") << process->Stdout();
  stdio_context->TryCancel();
  ASSERT_EQ(::kill(process->pid(), SIGINT), 0);
  EXPECT_EQ(process->WaitForExit(), 0) << process->Stderr();
}

TEST_F(PluginProcessTest, CoreDumpsAreOffWhateverLimitItStartsUnder) {
  // A build that allows core dumps leaves nothing for this test to check.
  if (VANTLE_CORE_DUMPS) GTEST_SKIP() << "built with VANTLE_CORE_DUMPS=ON";
  rlimit own{};
  ASSERT_EQ(::getrlimit(RLIMIT_CORE, &own), 0);
  // Root can normally raise the hard limit, so it asks for no limit at all. Another user can raise
  // the soft limit only as far as the existing hard one.
  const rlim_t raised = ::geteuid() == 0 ? RLIM_INFINITY : own.rlim_max;
  // With a hard limit of zero the child would start at "0 0" anyway, and the test could not tell
  // whether the provider had done anything.
  if (raised == 0) GTEST_SKIP() << "the core-size limit cannot be raised here";
  const LaunchOptions limits{.limits = {{RLIMIT_CORE, raised, raised}}};
  // The kernel writes an infinite limit as a word and others as numbers, so a hard limit of 1024
  // is expected as "1024 1024".
  const std::string expected_raised = raised == RLIM_INFINITY
                                          ? "unlimited unlimited"
                                          : std::to_string(raised) + " " + std::to_string(raised);
  // The raised limit reaches a child that leaves it alone ...
  auto bystander = PluginProcess::Start({}, "/bin/sleep", {"30"}, limits);
  ASSERT_NE(bystander, nullptr);
  // This is the control. Without it, "0 0" for the provider might only mean that the launch option
  // had no effect.
  EXPECT_EQ(CoreSizeLimits(bystander->pid()), expected_raised);

  // ... and the provider brings it down to nothing before its handshake.
  auto process =
      PluginProcess::Start(TerraformEnvironment(tmp_.path()), ProviderBinary(), {}, limits);
  ASSERT_NE(process, nullptr);
  const auto handshake = process->ReadHandshake();
  ASSERT_TRUE(handshake) << process->Stderr();
  EXPECT_EQ(CoreSizeLimits(process->pid()), "0 0");
  // Not dumpable either: its /proc entries then belong to root, which only shows when the
  // process itself runs as another user.
  if (::geteuid() != 0) {
    struct stat info {};
    // The `fd` entry is examined because Linux leaves the /proc/PID directory itself with the
    // process's user even when the process is not dumpable.
    ASSERT_EQ(::stat(("/proc/" + std::to_string(process->pid()) + "/fd").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
  }
  ShutDownCleanly(*process, *handshake);
}

TEST_F(PluginProcessTest, HandshakeLineWithOnlyTheCookie) {
  auto process = Launch();
  const auto handshake = process->ReadHandshake();
  ASSERT_TRUE(handshake);
  // The line ends in a separator, which yields an empty sixth field. That is the place of the
  // server certificate, and there is none because no client certificate was given.
  EXPECT_EQ(handshake->fields,
            (std::vector<std::string>{"1", "6", "unix", handshake->socket_path(), "grpc", ""}));
  // The raw text is compared as well as the split fields, so extra output before or after the line
  // would show.
  EXPECT_EQ(process->Stdout(), "1|6|unix|" + handshake->socket_path() + "|grpc|\n");
  const std::filesystem::path socket = handshake->socket_path();
  EXPECT_EQ(socket.parent_path(), tmp_.path());
  EXPECT_TRUE(std::regex_match(socket.filename().string(), std::regex("plugin[0-9]+")));
  struct stat info {};
  ASSERT_EQ(::stat(handshake->socket_path().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  // The mask drops the file type and keeps the permission bits with set-user-ID, set-group-ID and
  // sticky, so those three must be clear as well.
  EXPECT_EQ(info.st_mode & 07777, 0600u);  // only its owner (Terraform's user) may connect

  HealthCheckResponse health;
  ASSERT_TRUE(CheckHealth(PluginProcess::Connect(*handshake), "", health).ok());
  ShutDownCleanly(*process, *handshake);
  // Standard output never carried anything but the handshake line.
  EXPECT_EQ(process->Stdout(), "1|6|unix|" + handshake->socket_path() + "|grpc|\n");
}

TEST_F(PluginProcessTest, SocketDirectoryComesFromPluginDirThenTmpdirThenTmp) {
  // A second directory, apart from `tmp_`, so that the first case can tell which of the two
  // settings was followed.
  TempDir socket_dir;
  struct Case {
    std::map<std::string, std::string> environment;
    std::string expected_dir;
  };
  // Each case takes away one more source. The plugin variable wins while `TMPDIR` is set too; when
  // it is empty it counts as unset and `TMPDIR` is used; when `TMPDIR` is empty, /tmp remains.
  const std::vector<Case> cases = {
      {{{"PLUGIN_UNIX_SOCKET_DIR", socket_dir.path()}}, socket_dir.path()},
      {{{"PLUGIN_UNIX_SOCKET_DIR", ""}}, tmp_.path()},
      {{{"TMPDIR", ""}}, "/tmp"},
  };
  for (const Case& c : cases) {
    auto process = Launch(c.environment);
    const auto handshake = process->ReadHandshake();
    ASSERT_TRUE(handshake) << process->Stderr();
    EXPECT_EQ(std::filesystem::path(handshake->socket_path()).parent_path(), c.expected_dir);
    ShutDownCleanly(*process, *handshake);
  }
}

TEST_F(PluginProcessTest, ProtocolVersionIsAlwaysSixAndBadPiecesAreReported) {
  struct Case {
    std::string versions;
    std::string expected_messages;
  };
  // The list is split at commas with no trimming, so "5, 6" gives "5" and " 6", and the space
  // makes the second piece invalid. "x,,7" reports "x" and the empty piece; 7 is a proper number
  // and passes silently, though it is not 6.
  const std::vector<Case> cases = {
      {"5", ""},
      {"5,6", ""},
      {"5, 6", "server sent invalid plugin version \" 6\""},
      {"x,,7", "server sent invalid plugin version \"x\"server sent invalid plugin version \"\""},
  };
  for (const Case& c : cases) {
    auto process = Launch({{"PLUGIN_PROTOCOL_VERSIONS", c.versions}});
    const auto handshake = process->ReadHandshake();
    ASSERT_TRUE(handshake);
    EXPECT_EQ(handshake->fields[1], "6");
    // Once this log line is there, the text is sure to contain a log line's opening brace, which
    // the cut below relies on.
    ASSERT_TRUE(process->WaitForStderr("plugin address"));
    // The messages come before the first log line, with no newline of their own.
    const std::string err = process->Stderr();
    // Log lines are JSON objects, so whatever stands before the first brace is the plain messages.
    // With none, the brace is at position 0 and the cut is empty.
    EXPECT_EQ(err.substr(0, err.find('{')), c.expected_messages) << c.versions;
    ShutDownCleanly(*process, *handshake);
  }
}

TEST_F(PluginProcessTest, MultiplexFieldFollowsAnyNonEmptyValue) {
  // The value is not read as a boolean: "false" and "0" turn the field on just as any other text
  // does, and only the empty string leaves it off.
  const std::vector<std::pair<std::string, size_t>> cases = {
      {"", 6}, {"false", 7}, {"not a boolean", 7}, {"0", 7}};
  for (const auto& [value, field_count] : cases) {
    auto process = Launch({{"PLUGIN_MULTIPLEX_GRPC", value}});
    const auto handshake = process->ReadHandshake();
    ASSERT_TRUE(handshake);
    ASSERT_EQ(handshake->fields.size(), field_count) << value;
    if (field_count == 7) {
      // The empty certificate field still has to be written, so that the multiplex flag keeps its
      // place as the seventh.
      EXPECT_EQ(handshake->fields[5], "");
      EXPECT_EQ(handshake->fields[6], "true");
    }
    HealthCheckResponse health;
    EXPECT_TRUE(CheckHealth(PluginProcess::Connect(*handshake), "plugin", health).ok()) << value;
    ShutDownCleanly(*process, *handshake);
  }
}

TEST_F(PluginProcessTest, SocketGroupByNumberOrName) {
  // The process's own group is used because an ordinary user may give a file only to a group it
  // belongs to.
  const gid_t gid = ::getgid();
  const group* own = ::getgrgid(gid);
  ASSERT_NE(own, nullptr);
  // The name is copied into a string because `getgrgid` returns a pointer to storage that a later
  // lookup may overwrite.
  for (const std::string& group : {std::to_string(gid), std::string(own->gr_name)}) {
    auto process = Launch({{"PLUGIN_UNIX_SOCKET_GROUP", group}});
    const auto handshake = process->ReadHandshake();
    ASSERT_TRUE(handshake) << process->Stderr();
    struct stat info {};
    ASSERT_EQ(::stat(handshake->socket_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_gid, gid);
    // With a group set, its members may connect too: 0660 in place of the usual 0600.
    EXPECT_EQ(info.st_mode & 07777, 0660u) << group;
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    ShutDownCleanly(*process, *handshake);
  }
}

TEST_F(PluginProcessTest, SocketFailuresAreLoggedAndEndWithStatusZero) {
  struct Case {
    std::map<std::string, std::string> environment;
    std::string error_pattern;
  };
  // The second field is a regular expression because the number in the socket's name differs from
  // run to run. The first case fails when the socket is opened, the second when the group name is
  // looked up.
  const std::vector<Case> cases = {
      {{{"PLUGIN_UNIX_SOCKET_DIR", tmp_.File("missing")}},
       "open " + tmp_.File("missing") + "/plugin[0-9]+: no such file or directory"},
      {{{"PLUGIN_UNIX_SOCKET_GROUP", "no-such-group-here"}},
       "failed to find gid from \"no-such-group-here\": group: unknown group no-such-group-here"},
  };
  for (const Case& c : cases) {
    auto process = Launch(c.environment);
    // The process ends with status 0 in spite of the error. What tells the caller is the missing
    // handshake line and the log entry.
    EXPECT_EQ(process->WaitForExit(), 0);
    EXPECT_EQ(process->Stdout(), "");
    const auto lines = LinesWithMessage(ParseLogLines(process->Stderr()), "plugin init error");
    ASSERT_EQ(lines.size(), 1u) << process->Stderr();
    EXPECT_EQ(lines[0].Get("@level"), "error");
    // A log line without an "error" field gives an empty string, which fails the match instead of
    // throwing.
    EXPECT_TRUE(std::regex_match(lines[0].Get("error").value_or(""), std::regex(c.error_pattern)))
        << lines[0].text;
    // Neither failure may leave anything behind: the missing directory is not created, and no
    // socket file remains when the group is unknown.
    EXPECT_TRUE(DirectoryEntries(tmp_.path()).empty());
  }
}

TEST_F(PluginProcessTest, MutualTlsAcceptsOnlyTheClientCertificate) {
  const TlsIdentity terraform = MakeSelfSigned("localhost", "P-521");
  // Same host name and same curve as the accepted identity, so a refusal can rest only on the
  // certificate itself.
  const TlsIdentity stranger = MakeSelfSigned("localhost", "P-521");
  auto process = Launch({{"PLUGIN_CLIENT_CERT", terraform.cert_pem}});
  const auto handshake = process->ReadHandshake();
  ASSERT_TRUE(handshake) << process->Stderr();
  ASSERT_EQ(handshake->fields.size(), 6u);
  ASSERT_FALSE(handshake->server_certificate().empty());
  // The certificate is sent as base64 without padding. The fatal check above has to come first,
  // because `back()` on an empty string is undefined.
  EXPECT_NE(handshake->server_certificate().back(), '=');
  EXPECT_FALSE(handshake->ServerCertificatePem().empty());

  std::string failure;
  // In TLS 1.3 a client can finish its side of the handshake before the server has judged its
  // certificate, so a completed handshake alone would not prove acceptance.
  EXPECT_TRUE(Tls13ClientAccepted(*handshake, &terraform, failure)) << failure;
  EXPECT_FALSE(Tls13ClientAccepted(*handshake, nullptr, failure));
  EXPECT_FALSE(Tls13ClientAccepted(*handshake, &stranger, failure));

  HealthCheckResponse health;
  EXPECT_TRUE(CheckHealth(PluginProcess::Connect(*handshake, &terraform), "", health).ok());
  EXPECT_FALSE(CheckHealth(PluginProcess::Connect(*handshake, &stranger), "", health).ok());
  EXPECT_FALSE(CheckHealth(PluginProcess::Connect(*handshake), "", health).ok());

  ASSERT_TRUE(process->WaitForStderr("plugin address")) << process->Stderr();
  // The log is read only after "plugin address" has appeared. Read earlier, it might lack the mTLS
  // lines, and the check that no parse error was logged would prove nothing.
  const auto lines = ParseLogLines(process->Stderr());
  const auto configuring = LinesWithMessage(lines, "configuring server automatic mTLS");
  ASSERT_EQ(configuring.size(), 1u);
  EXPECT_EQ(configuring[0].Get("@level"), "info");
  EXPECT_TRUE(LinesWithMessage(lines, "client cert provided but failed to parse").empty());
  // Shutdown goes through the same mutual TLS as the other calls, so the accepted identity has to
  // be handed over.
  ShutDownCleanly(*process, *handshake, &terraform);
}

TEST_F(PluginProcessTest, UnparsableClientCertificateStartsAndRefusesEveryone) {
  const TlsIdentity terraform = MakeSelfSigned("localhost", "P-521");
  // The opening line is right, but the body is not base64 and the closing line is missing, so no
  // certificate can be read from it.
  const std::string garbage = "-----BEGIN CERTIFICATE-----\nnot base64 at all\n";
  auto process = Launch({{"PLUGIN_CLIENT_CERT", garbage}});
  const auto handshake = process->ReadHandshake();
  ASSERT_TRUE(handshake) << process->Stderr();
  // A certificate in the handshake shows that TLS stays on. The bad value does not make the server
  // fall back to plain gRPC.
  ASSERT_FALSE(handshake->server_certificate().empty());

  ASSERT_TRUE(process->WaitForStderr("plugin address")) << process->Stderr();
  const auto lines = LinesWithMessage(ParseLogLines(process->Stderr()),
                                      "client cert provided but failed to parse");
  ASSERT_EQ(lines.size(), 1u) << process->Stderr();
  EXPECT_EQ(lines[0].Get("@level"), "error");
  // The whole value is logged, with its line breaks intact once the JSON is decoded.
  EXPECT_EQ(lines[0].Get("cert"), garbage);

  std::string failure;
  // Even the identity that would fit a proper setting is refused, since the server has no
  // certificate to accept.
  EXPECT_FALSE(Tls13ClientAccepted(*handshake, &terraform, failure));
  EXPECT_FALSE(Tls13ClientAccepted(*handshake, nullptr, failure));
  // Nobody gets in to call Shutdown; the test's end kills the process.
}

TEST_F(PluginProcessTest, HealthReportsTheServerAndPluginAsServing) {
  auto process = Launch();
  const auto handshake = process->ReadHandshake();
  ASSERT_TRUE(handshake);
  const auto channel = PluginProcess::Connect(*handshake);
  // In the health protocol the empty name stands for the server as a whole; "plugin" is the name
  // registered for this service.
  for (const std::string service : {"", "plugin"}) {
    HealthCheckResponse response;
    ASSERT_TRUE(CheckHealth(channel, service, response).ok()) << service;
    EXPECT_EQ(response.status(), HealthCheckResponse::SERVING);
  }
  HealthCheckResponse response;
  // An unknown service is reported through the call's status, not as a value in the response.
  EXPECT_EQ(CheckHealth(channel, "tfplugin6.Provider.nope", response).error_code(),
            grpc::StatusCode::NOT_FOUND);

  auto stub = grpc::health::v1::Health::NewStub(channel);
  auto context = ContextWithDeadline();
  HealthCheckRequest request;
  request.set_service("plugin");
  auto watch = stub->Watch(context.get(), request);
  // `Watch` sends the current state at once and then again on changes, so the first read returns
  // without waiting for one.
  ASSERT_TRUE(watch->Read(&response));
  EXPECT_EQ(response.status(), HealthCheckResponse::SERVING);
  // A watch does not end by itself, so the client cancels it before shutting the server down.
  context->TryCancel();
  ShutDownCleanly(*process, *handshake);
}

// Lists the services through `method` (v1 or v1alpha: the messages are the same on the wire).
std::set<std::string> ListServices(const std::shared_ptr<grpc::Channel>& channel,
                                   const std::string& method) {
  using grpc::reflection::v1::ServerReflectionRequest;
  using grpc::reflection::v1::ServerReflectionResponse;
  // The generic stub takes the method as a string. That lets one function call both reflection
  // versions with the v1 message classes, with no generated v1alpha stub.
  grpc::TemplatedGenericStub<ServerReflectionRequest, ServerReflectionResponse> stub(channel);
  grpc::CompletionQueue queue;
  auto context = ContextWithDeadline();
  auto call = stub.PrepareCall(context.get(), method, &queue);
  void* tag = nullptr;
  bool ok = false;
  // Waits for the next finished operation and tells whether it succeeded. Only one operation is
  // under way at a time, so the tag need not be looked at; the numbers 1 to 5 merely differ.
  const auto step = [&] { return queue.Next(&tag, &ok) && ok; };
  call->StartCall(reinterpret_cast<void*>(1));
  // Stays empty when a step fails before the answer is read, and the caller's comparison with the
  // expected names then fails.
  std::set<std::string> names;
  if (!step()) return names;
  ServerReflectionRequest request;
  request.set_list_services("*");
  call->Write(request, reinterpret_cast<void*>(2));
  ServerReflectionResponse response;
  if (!step()) return names;
  call->Read(&response, reinterpret_cast<void*>(3));
  if (!step()) return names;
  for (const auto& service : response.list_services_response().service()) {
    names.insert(service.name());
  }
  // Closes the client's half of the stream so that the server can end the call and `Finish` can
  // complete. The names are already gathered, so the results of these last steps are not checked.
  call->WritesDone(reinterpret_cast<void*>(4));
  step();
  grpc::Status status;
  call->Finish(&status, reinterpret_cast<void*>(5));
  step();
  return names;
}

TEST_F(PluginProcessTest, ReflectionV1AndV1alphaListEveryService) {
  auto process = Launch();
  const auto handshake = process->ReadHandshake();
  ASSERT_TRUE(handshake);
  const auto channel = PluginProcess::Connect(*handshake);
  // A set, so the order of the answer does not matter, while a missing or additional service makes
  // the comparison fail. Reflection has to list itself in both versions.
  const std::set<std::string> expected = {"tfplugin6.Provider",
                                          "plugin.GRPCController",
                                          "plugin.GRPCStdio",
                                          "plugin.GRPCBroker",
                                          "grpc.health.v1.Health",
                                          "grpc.reflection.v1.ServerReflection",
                                          "grpc.reflection.v1alpha.ServerReflection"};
  EXPECT_EQ(ListServices(channel, "/grpc.reflection.v1.ServerReflection/ServerReflectionInfo"),
            expected);
  EXPECT_EQ(ListServices(channel, "/grpc.reflection.v1alpha.ServerReflection/ServerReflectionInfo"),
            expected);

  // v1 also describes: the file that defines the controller.
  auto stub = grpc::reflection::v1::ServerReflection::NewStub(channel);
  auto context = ContextWithDeadline();
  auto stream = stub->ServerReflectionInfo(context.get());
  grpc::reflection::v1::ServerReflectionRequest request;
  request.set_file_containing_symbol("plugin.GRPCController");
  ASSERT_TRUE(stream->Write(request));
  grpc::reflection::v1::ServerReflectionResponse response;
  ASSERT_TRUE(stream->Read(&response));
  // The defining file comes first, its dependencies after it.
  ASSERT_GE(response.file_descriptor_response().file_descriptor_proto_size(), 1);
  google::protobuf::FileDescriptorProto file;
  // Reflection sends each file description as serialized bytes, which must be parsed before its
  // package and services can be looked at.
  ASSERT_TRUE(file.ParseFromString(response.file_descriptor_response().file_descriptor_proto(0)));
  EXPECT_EQ(file.package(), "plugin");
  EXPECT_TRUE(std::any_of(file.service().begin(), file.service().end(),
                          [](const auto& service) { return service.name() == "GRPCController"; }));
  stream->WritesDone();
  EXPECT_TRUE(stream->Finish().ok());
  ShutDownCleanly(*process, *handshake);
}

// An answer of reflection, in short: the names of the files it describes, its error, or the
// extension numbers it lists; "bad echo" when it does not repeat the question and its host.
std::string DescribeAnswer(const grpc::reflection::v1::ServerReflectionRequest& request,
                           const grpc::reflection::v1::ServerReflectionResponse& response) {
  // The request is compared in serialized form because protobuf messages have no equality
  // operator. This check comes first, so an answer to another question is reported as such
  // whatever it contains.
  if (response.valid_host() != request.host() ||
      response.original_request().SerializeAsString() != request.SerializeAsString()) {
    return "bad echo";
  }
  if (response.has_error_response()) {
    // The code is written as a number: an unknown symbol gives "error 5: Symbol not found."
    return "error " + std::to_string(response.error_response().error_code()) + ": " +
           response.error_response().error_message();
  }
  std::string text;
  if (response.has_all_extension_numbers_response()) {
    text = "extensions of " + response.all_extension_numbers_response().base_type_name() + ":";
    for (int number : response.all_extension_numbers_response().extension_number()) {
      text += " " + std::to_string(number);
    }
    return text;
  }
  // Reached when the answer holds neither an error nor extension numbers. With no file in it the
  // result is just "files:", which matches none of the expected answers.
  text = "files:";
  for (const std::string& bytes : response.file_descriptor_response().file_descriptor_proto()) {
    google::protobuf::FileDescriptorProto file;
    text += file.ParseFromString(bytes) ? " " + file.name() : " (unreadable)";
  }
  return text;
}

TEST_F(PluginProcessTest, ReflectionAnswersEachKindOfQuestionOnOneStream) {
  using grpc::reflection::v1::ServerReflectionRequest;
  // `ask` fills in one kind of question on a fresh request, and `answer` is what `DescribeAnswer`
  // must make of the reply.
  struct Case {
    std::function<void(ServerReflectionRequest&)> ask;
    std::string answer;
  };
  // In gRPC status codes 5 is NOT_FOUND and 12 is UNIMPLEMENTED. File answers name the file asked
  // for first and then its dependency. The last case asks nothing, so the reply is code 12 with an
  // empty message, which leaves the text ending in a space.
  const std::vector<Case> cases = {
      {[](auto& r) { r.set_file_by_filename("plugin.proto"); },
       "files: plugin.proto google/protobuf/empty.proto"},
      {[](auto& r) { r.set_file_by_filename("nothing.proto"); }, "error 5: File not found."},
      {[](auto& r) { r.set_file_containing_symbol("tfplugin6.Provider.GetMetadata"); },
       "files: tfplugin6.proto google/protobuf/timestamp.proto"},
      {[](auto& r) { r.set_file_containing_symbol("tfplugin6.Nothing"); },
       "error 5: Symbol not found."},
      {[](auto& r) {
         r.mutable_file_containing_extension()->set_containing_type("tfplugin6.Nothing");
         r.mutable_file_containing_extension()->set_extension_number(1);
       },
       "error 5: Type not found."},
      {[](auto& r) {
         // This type exists, so the lookup gets past the type and fails on the extension number.
         // The case before it fails on the type already, hence the different message.
         r.mutable_file_containing_extension()->set_containing_type("tfplugin6.Schema");
         r.mutable_file_containing_extension()->set_extension_number(1);
       },
       "error 5: Extension not found."},
      {[](auto& r) { r.set_all_extension_numbers_of_type("tfplugin6.Schema"); },
       "extensions of tfplugin6.Schema:"},
      {[](auto& r) { r.set_all_extension_numbers_of_type("tfplugin6.Nothing"); },
       "error 5: Type not found."},
      {[](auto&) {}, "error 12: "},
  };
  auto process = Launch();
  const auto handshake = process->ReadHandshake();
  ASSERT_TRUE(handshake);
  auto stub = grpc::reflection::v1::ServerReflection::NewStub(PluginProcess::Connect(*handshake));
  auto context = ContextWithDeadline();
  auto stream = stub->ServerReflectionInfo(context.get());
  // All the questions share one stream, so each error answer must leave it open for the next
  // question.
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].answer);
    ServerReflectionRequest request;
    // A different host for each question makes a late or repeated answer show up as "bad echo".
    request.set_host("host-" + std::to_string(i));
    cases[i].ask(request);
    ASSERT_TRUE(stream->Write(request));
    grpc::reflection::v1::ServerReflectionResponse response;
    ASSERT_TRUE(stream->Read(&response));
    EXPECT_EQ(DescribeAnswer(request, response), cases[i].answer);
  }
  stream->WritesDone();
  EXPECT_TRUE(stream->Finish().ok());
  ShutDownCleanly(*process, *handshake);
}

TEST_F(PluginProcessTest, BrokerStreamEndsWhenTerraformClosesIt) {
  auto process = Launch();
  const auto handshake = process->ReadHandshake();
  ASSERT_TRUE(handshake);
  auto stub = ::plugin::GRPCBroker::NewStub(PluginProcess::Connect(*handshake));
  auto context = ContextWithDeadline();
  auto stream = stub->StartStream(context.get());
  ::plugin::ConnInfo info;
  info.set_service_id(1);
  ASSERT_TRUE(stream->Write(info));
  // Tells the server that the client has nothing more to send. The read below then returns false
  // because the server ends the stream without having answered the message.
  stream->WritesDone();
  EXPECT_FALSE(stream->Read(&info));
  EXPECT_TRUE(stream->Finish().ok());
  ShutDownCleanly(*process, *handshake);
}

TEST_F(PluginProcessTest, OutputAfterTheHandshakeArrivesThroughStreamStdio) {
  auto process = Launch({}, STDIO_PROBE_BINARY);
  const auto handshake = process->ReadHandshake();
  ASSERT_TRUE(handshake) << process->Stderr();
  const auto channel = PluginProcess::Connect(*handshake);

  // The factory ran once, before the handshake line was logged.
  ASSERT_TRUE(process->WaitForStderr("plugin address")) << process->Stderr();
  const std::string before = process->Stderr();
  // Equal first and last positions mean the text occurs once. If it were missing both would be
  // `npos`, but the next check would then fail, as `npos` is not less than any position.
  EXPECT_EQ(before.find("probe factory called\n"), before.rfind("probe factory called\n"));
  EXPECT_LT(before.find("probe factory called\n"), before.find("plugin address"));

  auto stdio = ::plugin::GRPCStdio::NewStub(channel);
  auto stdio_context = ContextWithDeadline(10s);
  auto pieces = stdio->StreamStdio(stdio_context.get(), google::protobuf::Empty());

  // With "to stdout\n" in front this makes 3010 bytes. Pieces may hold at most 1024, so the text
  // has to arrive in three or more and be joined again.
  const std::string long_out(3000, 'o');
  vantle::testing::PrintRequest print;
  print.set_out("to stdout\n" + long_out);
  print.set_err("to stderr\n");
  vantle::testing::PrintResponse printed;
  ASSERT_TRUE(vantle::testing::Printer::NewStub(channel)
                  ->Print(ContextWithDeadline().get(), print, &printed)
                  .ok());

  std::string out;
  std::string err;
  ::plugin::StdioData piece;
  // The stream stays open after the last piece, so the loop stops by length; another read would
  // block until the deadline. Each channel is gathered separately because the order between the
  // two is not fixed.
  while ((out.size() < print.out().size() || err.size() < print.err().size()) &&
         pieces->Read(&piece)) {
    EXPECT_LE(piece.data().size(), 1024u);
    EXPECT_FALSE(piece.data().empty());
    (piece.channel() == ::plugin::StdioData::STDOUT ? out : err) += piece.data();
    EXPECT_NE(piece.channel(), ::plugin::StdioData::INVALID);
  }
  EXPECT_EQ(out, print.out());
  EXPECT_EQ(err, print.err());
  stdio_context->TryCancel();

  ShutDownCleanly(*process, *handshake);
  // The real standard output still holds nothing but the handshake line: the printed text went
  // through the stream instead of, not as well as, the original descriptor.
  EXPECT_EQ(process->Stdout(), "1|6|unix|" + handshake->socket_path() + "|grpc|\n");
  EXPECT_EQ(process->Stderr().find("to stderr"), std::string::npos);
}

TEST_F(PluginProcessTest, ShutdownEndsTheProcessWhileStreamsAreOpen) {
  // Terraform keeps StreamStdio and the broker stream open when it calls Shutdown.
  const TlsIdentity terraform = MakeSelfSigned("localhost", "P-521");
  auto process = Launch({{"PLUGIN_CLIENT_CERT", terraform.cert_pem}});
  const auto handshake = process->ReadHandshake();
  ASSERT_TRUE(handshake);
  const auto channel = PluginProcess::Connect(*handshake, &terraform);

  // The streams get 30 seconds, well above the five of the Shutdown call, so that they are not
  // ended by their own deadlines first.
  auto stdio_context = ContextWithDeadline(30s);
  auto stdio = ::plugin::GRPCStdio::NewStub(channel)->StreamStdio(stdio_context.get(),
                                                                  google::protobuf::Empty());
  auto broker_context = ContextWithDeadline(30s);
  auto broker = ::plugin::GRPCBroker::NewStub(channel)->StartStream(broker_context.get());
  auto watch_context = ContextWithDeadline(30s);
  HealthCheckRequest request;
  auto watch = grpc::health::v1::Health::NewStub(channel)->Watch(watch_context.get(), request);
  HealthCheckResponse status;
  // Reading the first answer proves that the server has taken up this stream, so it is really open
  // when Shutdown arrives. The reflection stream is checked in the same way below.
  ASSERT_TRUE(watch->Read(&status));
  auto reflection_context = ContextWithDeadline(30s);
  auto reflection = grpc::reflection::v1::ServerReflection::NewStub(channel)->ServerReflectionInfo(
      reflection_context.get());
  grpc::reflection::v1::ServerReflectionRequest list;
  list.set_list_services("*");
  grpc::reflection::v1::ServerReflectionResponse services;
  ASSERT_TRUE(reflection->Write(list) && reflection->Read(&services));

  ShutDownCleanly(*process, *handshake, &terraform);
  ::plugin::StdioData piece;
  // After the process is gone the pending reads must come back with false instead of hanging.
  EXPECT_FALSE(stdio->Read(&piece));
  ::plugin::ConnInfo info;
  EXPECT_FALSE(broker->Read(&info));
  EXPECT_FALSE(watch->Read(&status));
  EXPECT_FALSE(reflection->Read(&services));
}

TEST_F(PluginProcessTest, LogLinesAreJsonWithSortedKeysAndLocalTimestamps) {
  // The plugin server's own lines are written whatever the level variables say.
  auto process = Launch({{"TF_LOG_SDK", "off"},
                         {"TF_LOG_SDK_PROTO", "off"},
                         {"TF_LOG_PROVIDER_VANTLE", "off"},
                         {"TZ", "XST-05:30"}});
  const auto handshake = process->ReadHandshake();
  ASSERT_TRUE(handshake);
  ASSERT_TRUE(process->WaitForStderr("plugin address"));
  const auto lines = LinesWithMessage(ParseLogLines(process->Stderr()), "plugin address");
  ASSERT_EQ(lines.size(), 1u);
  const LogLine& line = lines[0];
  // "@" sorts before the letters, so the three built-in keys come ahead of "address" and
  // "network".
  EXPECT_EQ(line.Keys(),
            (std::vector<std::string>{"@level", "@message", "@timestamp", "address", "network"}));
  EXPECT_EQ(line.Get("@level"), "debug");
  EXPECT_EQ(line.Get("address"), handshake->socket_path());
  EXPECT_EQ(line.Get("network"), "unix");
  // POSIX time zone strings count west of Greenwich as positive, so "XST-05:30" lies east of it
  // and must be written as +05:30. The fraction has six digits.
  EXPECT_TRUE(std::regex_match(line.Get("@timestamp").value_or(""),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}\+05:30)")))
      << line.text;
  ShutDownCleanly(*process, *handshake);
}

TEST_F(PluginProcessTest, InterruptsAreCountedAndIgnored) {
  auto process = Launch();
  const auto handshake = process->ReadHandshake();
  ASSERT_TRUE(handshake);
  // Once a call is answered the server accepts connections, so SIGINT is caught by then.
  HealthCheckResponse health;
  ASSERT_TRUE(CheckHealth(PluginProcess::Connect(*handshake), "", health).ok());
  const std::string message = "plugin received interrupt signal, ignoring";
  // `count` is also the number of times the message must have appeared, so each round waits for
  // the line belonging to its own signal before sending the next.
  for (int count = 1; count <= 3; ++count) {
    ASSERT_EQ(::kill(process->pid(), SIGINT), 0);
    // One at a time: signals sent together may merge into one.
    ASSERT_TRUE(process->WaitForStderr(message, count)) << process->Stderr();
  }
  const auto lines = LinesWithMessage(ParseLogLines(process->Stderr()), message);
  ASSERT_EQ(lines.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[static_cast<size_t>(i)].Get("count"), std::to_string(i + 1));
    EXPECT_EQ(lines[static_cast<size_t>(i)].Get("@level"), "trace");
  }
  // A new connection after three interrupts shows that the server is still accepting calls.
  EXPECT_TRUE(CheckHealth(PluginProcess::Connect(*handshake), "", health).ok());
  ShutDownCleanly(*process, *handshake);
}

TEST_F(PluginProcessTest, RefusedServingOptionsGoToTheFatalLogger) {
  // An empty address counts as not given. The other has a host name and a namespace but no type,
  // so it is reported as badly formed, with the value repeated.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "unable to validate ServeOpts: Address must be provided"},
      {"registry.terraform.io/vantle",
       "unable to validate ServeOpts: unable to validate Address: expected "
       "hostname/namespace/type format, got: registry.terraform.io/vantle"},
  };
  for (const auto& [address, message] : cases) {
    // The probe takes its provider address from the argument. In the first case that is an empty
    // argument, not a missing one.
    auto process = Launch({}, STDIO_PROBE_BINARY, {address});
    EXPECT_EQ(process->WaitForExit(), 1);
    EXPECT_EQ(process->Stdout(), "");
    // "2006/01/02 15:04:05 " then the text and a newline.
    const std::string err = process->Stderr();
    // The time stamp and the space after it take 20 characters. The length is checked first
    // because `substr(20)` throws on a shorter string.
    ASSERT_GE(err.size(), 20u) << err;
    EXPECT_TRUE(
        std::regex_match(err.substr(0, 20), std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )")))
        << err;
    EXPECT_EQ(err.substr(20), message + "\n");
  }
}

TEST_F(PluginProcessTest, GarbageEnvironmentStillServes) {
  // Large, yet below the 128 KiB that Linux usually allows for one environment string, so the
  // process can still be started.
  const std::string huge(100000, 'x');
  auto process = Launch({{"PLUGIN_PROTOCOL_VERSIONS", ""},
                         {"PLUGIN_MULTIPLEX_GRPC", ""},
                         {"PLUGIN_UNIX_SOCKET_GROUP", ""},
                         {"TF_LOG_SDK", huge},
                         {"TF_LOG_SDK_PROTO", "\xff\xfe"},
                         {"TF_LOG_PROVIDER_VANTLE", " TRACE "},
                         {"VANTLE_TOKEN", huge}});
  const auto handshake = process->ReadHandshake();
  ASSERT_TRUE(handshake) << process->Stderr();
  // The empty multiplex value counts as unset, so the seventh field stays away.
  EXPECT_EQ(handshake->fields.size(), 6u);
  HealthCheckResponse health;
  EXPECT_TRUE(CheckHealth(PluginProcess::Connect(*handshake), "", health).ok());
  ShutDownCleanly(*process, *handshake);
}

}  // namespace
}  // namespace vantle::testsupport
