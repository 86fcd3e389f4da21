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
