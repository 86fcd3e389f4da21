/*
 * Pins the exact text that the JSON helpers append for strings and numbers. Two small wrappers
 * turn the append-style calls into functions that return a fresh string, so a table row can
 * compare one input with one complete output. The string table covers escaping and malformed
 * UTF-8, and the number table covers the switch between plain and exponent notation.
 */
#include "internal/logging/json_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vantle::logging {
namespace {

std::string JsonString(std::string_view value) {
  std::string out;
  AppendJsonString(out, value);
  return out;
}

template <typename T>
std::string JsonNumber(T value) {
  std::string out;
  AppendJsonNumber(out, value);
  return out;
}

TEST(JsonTextTest, StringsAreEscapedAsGoWritesThem) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"quote \" backslash \\", R"("quote \" backslash \\")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"<a & b>", R"("\u003ca \u0026 b\u003e")"},
      {"caf\xC3\xA9 \xF0\x9F\x94\x91", "\"caf\xC3\xA9 \xF0\x9F\x94\x91\""},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"a\xFF"
       "b",
       R"("a\ufffdb")"},
      {"\xC3", R"("\ufffd")"},                      // truncated sequence
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},  // surrogate, not UTF-8
      {"\xC0\xAF", R"("\ufffd\ufffd")"},            // overlong
  };
  for (const Case& c : cases) EXPECT_EQ(JsonString(c.in), c.want) << c.in;
}

TEST(JsonTextTest, NumbersTakeTheShortestFormThatReadsBack) {
  EXPECT_EQ(JsonNumber(int64_t{0}), "0");
  EXPECT_EQ(JsonNumber(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(JsonNumber(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
  struct Case {
    double in;
    const char* want;
  };
  // Plain digits are still expected for 1e20 and 0.000001, while 1e21 and 1e-7 already take an
  // exponent, which is not padded to two digits.
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {0.5, "0.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456789.0, "123456789"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {-2.5e-10, "-2.5e-10"},
      {5e-324, "5e-324"},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonNumber(c.in), c.want) << c.in;
  // JSON has no literal for NaN or infinity, so both are expected as quoted strings.
  EXPECT_EQ(JsonNumber(std::nan("")), R"("NaN")");
  EXPECT_EQ(JsonNumber(-std::numeric_limits<double>::infinity()), R"("-Inf")");
}

}  // namespace
}  // namespace vantle::logging
