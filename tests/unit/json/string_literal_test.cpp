#include "internal/json/string_literal.h"

#include <gtest/gtest.h>

#include <string>

namespace vantle::json {
namespace {

// What each reader relies on: where the literal ends or the fault stands, and whether the text is
// the input's own bytes or the decoded copy.
TEST(ReadStringLiteralTest, LeavesThePositionPastTheQuoteOrAtTheFault) {
  struct Case {
    std::string text;  // after the opening quote
    StringFault fault;
    size_t position;   // where the reading stops, from the start of `text`
    std::string want;  // the decoded text, when there is no fault
    bool views_input;
  };
  const Case cases[] = {
      {"abc\"rest", StringFault::kNone, 4, "abc", true},
      {"caf\xC3\xA9\",", StringFault::kNone, 6, "caf\xC3\xA9", true},
      {"a\\nb\"x", StringFault::kNone, 5, "a\nb", false},
      {"a\xFF\"", StringFault::kNone, 3, "a\xEF\xBF\xBD", false},
      {"\\ud83d\\ude00\"", StringFault::kNone, 13, "\xF0\x9F\x98\x80", false},
      {"ab", StringFault::kUnexpectedEnd, 2, "", false},
      {"a\\", StringFault::kUnexpectedEnd, 2, "", false},
      {"\\u12", StringFault::kUnexpectedEnd, 4, "", false},
      {"a\x01\"", StringFault::kControlCharacter, 1, "", false},
      {"a\\q\"", StringFault::kUnknownEscape, 2, "", false},
      {"\\u12g4\"", StringFault::kBadHexDigit, 4, "", false},
      // An unpaired high surrogate leaves the next escape to be read, and judged, on its own.
      {"\\ud83d\\u12g4\"", StringFault::kBadHexDigit, 10, "", false},
  };
  for (const Case& c : cases) {
    const char* p = c.text.data();
    std::string scratch;
    std::string_view value;
    EXPECT_EQ(ReadStringLiteral(p, c.text.data() + c.text.size(), scratch, value), c.fault)
        << c.text;
    EXPECT_EQ(p - c.text.data(), static_cast<ptrdiff_t>(c.position)) << c.text;
    if (c.fault != StringFault::kNone) continue;
    EXPECT_EQ(value, c.want) << c.text;
    EXPECT_EQ(value.data() == c.text.data(), c.views_input) << c.text;
  }
}

}  // namespace
}  // namespace vantle::json
