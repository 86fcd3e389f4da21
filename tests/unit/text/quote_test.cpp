#include "internal/text/quote.h"

#include <gtest/gtest.h>

namespace vantle::text {
namespace {

TEST(QuoteTest, EscapesAsGoDoes) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"vantle_secrets", R"("vantle_secrets")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"line\n\ttab\r", R"("line\n\ttab\r")"},
      {std::string("\x01\x7f", 2), R"("\x01\x7f")"},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},  // printable non-ASCII stays
      {"\xFF", R"("\xff")"},               // invalid byte
      {"\xC2\x85", R"("\u0085")"},         // C1 control
      {"\xE2\x80\xA8", R"("\u2028")"},
      {"\xC2\xA0", R"("\u00a0")"},           // no-break space
      {"\xE2\x80\x8B", R"("\u200b")"},       // zero-width space
      {"\xE2\x82\xAC", "\"\xE2\x82\xAC\""},  // the euro sign is printable
      // Unassigned, noncharacters, tags and private use are escaped; other planes as \U.
      {"\xCD\xB8", R"("\u0378")"},
      {"\xEF\xBF\xBE", R"("\ufffe")"},
      {"\xF3\xA0\x80\x81", R"("\U000e0001")"},
      {"\xF3\xB0\x80\x80", R"("\U000f0000")"},
      {"\xF4\x8F\xBF\xBF", R"("\U0010ffff")"},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},  // U+1F600
      {"\xF0\x9F\xAB\xA8", "\"\xF0\x9F\xAB\xA8\""},  // U+1FAE8, assigned in Unicode 15
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

TEST(ToValidUtf8Test, ReplacesEveryInvalidByte) {
  EXPECT_EQ(ToValidUtf8("plain"), "plain");
  EXPECT_EQ(ToValidUtf8("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(ToValidUtf8("a\xFF"
                        "b"),
            "a\xEF\xBF\xBD"
            "b");
  // A truncated sequence: each of its bytes is replaced.
  EXPECT_EQ(ToValidUtf8("\xE2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  // Surrogates and overlong forms are not valid UTF-8.
  EXPECT_EQ(ToValidUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(ToValidUtf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace vantle::text
