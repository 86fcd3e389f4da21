#include "internal/text/control_escapes.h"

#include <gtest/gtest.h>

#include <string>

namespace vantle::text {
namespace {

TEST(EscapeControlsTest, WritesControlsAsEscapes) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      // Terminal sequences: the title set, the screen cleared, a colour.
      {"\x1b]0;pwned\a", R"(\x1b]0;pwned\x07)"},
      {"\x1b[2J", R"(\x1b[2J)"},
      {"\x1b[31mred\x1b[0m", R"(\x1b[31mred\x1b[0m)"},
      {"ok\rfailed", R"(ok\x0dfailed)"},
      {std::string("a\0b", 3), R"(a\x00b)"},
      {"\x01\x1f\x7f", R"(\x01\x1f\x7f)"},
      // C1 controls (U+009B is the one-character CSI); U+00A0 just after them stays.
      {"\xC2\x9B"
       "2J",
       R"(\u009b2J)"},
      {"\xC2\x80\xC2\x9F\xC2\xA0", "\\u0080\\u009f\xC2\xA0"},
      // A lead byte without its continuation stays; the control after it does not.
      {"\xC2\x1b", "\xC2\\x1b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeControls(c.in), c.want) << testing::PrintToString(c.in);
  }
}

TEST(EscapeControlsTest, KeepsEverythingElseByteForByte) {
  const std::string texts[] = {
      "",
      "line one\n\tindented",
      "caf\xC3\xA9",
      "\xE6\x97\xA5\xE6\x9C\xAC",  // 日本
      "a\xFF"
      "b",
      R"(C:\dir\x1b is a path)",
      "~ !\"#$%&'()*+,-./09:;<=>?@AZ[]^_`az{|}",
  };
  for (const std::string& text : texts) {
    EXPECT_EQ(EscapeControls(text), text) << testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace vantle::text
