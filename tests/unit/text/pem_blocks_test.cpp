#include "internal/text/pem_blocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantle::text {
namespace {

// Blocks as "TYPE:bytes" (with "+h" when headers came first), joined by "|".
std::string Describe(std::string_view text) {
  std::string out;
  for (const PemBlock& block : DecodePemBlocks(text)) {
    if (!out.empty()) out += '|';
    out += block.type + (block.has_headers ? "+h" : "") + ":" + block.bytes;
  }
  return out;
}

TEST(PemBlocksTest, ReadsBlocksAsGoDoes) {
  struct Case {
    std::string text, want;
  };
  const Case cases[] = {
      {"-----BEGIN A-----\naGVsbG8=\n-----END A-----\n", "A:hello"},
      {"x\r\n-----BEGIN A-----\r\naGVs\r\nbG8=\r\n-----END A-----  \r\n", "A:hello"},
      {"-----BEGIN A-----\nKey: v\n\naGk=\n-----END A-----", "A+h:hi"},
      {"-----BEGIN A-----\n-----END A-----\n-----BEGIN B-----\naGk=\n-----END B-----", "A:|B:hi"},
      // A block whose body runs into the next one is skipped from its BEGIN line on.
      {"-----BEGIN A-----\nb3ER\n-----BEGIN A-----\naGk=\n-----END A-----\n", "A:hi"},
      // Bodies that are not padded standard base64.
      {"-----BEGIN A-----\naGk\n-----END A-----\n-----BEGIN B-----\naGk=\n-----END B-----", "B:hi"},
      {"-----BEGIN A-----\naGk=aGk=\n-----END A-----\n", ""},
      {"-----BEGIN A-----\na===\n-----END A-----\n", ""},
      {"-----BEGIN A-----\naG=k\n-----END A-----\n", ""},
      // END lines that do not close the block.
      {"-----BEGIN A-----\naGk=\n-----END B-----\n", ""},
      {"-----BEGIN A-----\naGk=\n-----END A----- x\n", ""},
      // A "\r" ends a line only before "\n".
      {"-----BEGIN A-----\naGk=\n-----END A-----\r", ""},
      {"-----BEGIN A-----\naGk=\n-----END A-----\r\n", "A:hi"},
      {"-----BEGIN A----\naGk=\n-----END A----\n", ""},
      // BEGIN must open a line; headers cut off by the end of the text end the search.
      {"x -----BEGIN A-----\naGk=\n-----END A-----\n", ""},
      {"-----BEGIN A-----\nKey: v\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Describe(c.text), c.want) << c.text;
}

TEST(PemBlocksTest, ABeginLineBeforeTheEndLineOpensTheNextBlockThere) {
  struct Case {
    std::string text, want;
  };
  const Case cases[] = {
      // A block left without its END line, then a complete one of another type.
      {"-----BEGIN A-----\nb3ER\n-----BEGIN B-----\naGk=\n-----END B-----\n", "B:hi"},
      // The same with headers, and with the next BEGIN line right after them; a BEGIN line with
      // a colon in it is a header line, as in Go.
      {"-----BEGIN A-----\nKey: v\n\nb3ER\n-----BEGIN B-----\naGk=\n-----END B-----\n", "B:hi"},
      {"-----BEGIN A-----\nKey: v\n-----BEGIN B-----\naGk=\n-----END B-----\n", "B:hi"},
      {"-----BEGIN A-----\nKey: v\n-----BEGIN B: x-----\naGk=\n-----END A-----\n", "A+h:hi"},
      // One at once after the BEGIN line, and one after the END line of another type.
      {"-----BEGIN A-----\n-----BEGIN A-----\naGk=\n-----END A-----\n", "A:hi"},
      {"-----BEGIN A-----\naGk=\n-----END B-----\n-----BEGIN A-----\nb2s=\n-----END A-----\n",
       "A:ok"},
      // Unended blocks only.
      {"-----BEGIN A-----\naGk=\n-----BEGIN A-----\naGk=\n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Describe(c.text), c.want) << c.text;
}

// A text of BEGIN lines without END lines, as large as a CA file is ever read (16 MiB): read in
// one pass, each block ending at the next BEGIN line. A search for the END line from every BEGIN
// line to the end of the text takes minutes on it, which the suite's time limit on each test
// catches; nothing is timed here.
TEST(PemBlocksTest, ReadsAFileOfUnendedBlocksInOnePass) {
  const std::string unended = "-----BEGIN CERTIFICATE-----\nAAAA\n";
  std::string text;
  text.reserve((16u << 20) + 64);
  while (text.size() + unended.size() <= (16u << 20)) text += unended;
  EXPECT_EQ(DecodePemBlocks(text).size(), 0u);
  EXPECT_EQ(
      PemCertificateDers(text + "-----BEGIN CERTIFICATE-----\nYWJj\n-----END CERTIFICATE-----\n"),
      std::vector<std::string>{"abc"});
}

TEST(PemCertificatesTest, DecodesOnlyTheCompleteCertificateBlocks) {
  using Ders = std::vector<std::string>;
  const std::string a = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
  const std::string b = "-----BEGIN CERTIFICATE-----\r\nYWJj\r\nZA==\r\n-----END CERTIFICATE-----";
  const std::string key = "-----BEGIN PRIVATE KEY-----\nS0tL\n-----END PRIVATE KEY-----\n";
  const std::string bad = "-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n";
  EXPECT_EQ(PemCertificateDers("intro\n" + a + key + bad + b),
            (Ders{std::string(3, '\0'), "abcd"}));
  EXPECT_EQ(PemCertificateDers(a.substr(0, 40)), Ders{});
  EXPECT_EQ(PemCertificateDers(""), Ders{});
  // Headers, and a body that decodes to nothing, leave a block out as Go's pool leaves it out.
  EXPECT_EQ(
      PemCertificateDers("-----BEGIN CERTIFICATE-----\nKey: v\n\naGk=\n-----END CERTIFICATE-----\n"
                         "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n" +
                         a),
      Ders{std::string(3, '\0')});
}

}  // namespace
}  // namespace vantle::text
