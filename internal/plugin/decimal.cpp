/*
 * Parses a signed 64-bit decimal and, separately, words the error for text that failed.
 * DecimalError does not repeat the range check, so call it only after ParseDecimal gave nullopt:
 * for "5" it would say "value out of range".
 */
#include "internal/plugin/decimal.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "internal/text/quote.h"

namespace vantle::plugin {

std::optional<int64_t> ParseDecimal(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;  // from_chars would take the second sign
  }
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto parsed = std::from_chars(text.data(), end, value);
  // Both tests are needed: "12x" yields 12 without an error but stops at the "x", while twenty
  // nines reach the end and report an overflow.
  if (parsed.ec != std::errc() || parsed.ptr != end) return std::nullopt;
  return value;
}

std::string DecimalError(std::string_view text) {
  std::string_view digits = text;
  if (digits.starts_with('+') || digits.starts_with('-')) digits.remove_prefix(1);
  const bool only_digits =
      !digits.empty() && std::all_of(digits.begin(), digits.end(),
                                     [](unsigned char c) { return std::isdigit(c) != 0; });
  return "strconv.Atoi: parsing " + text::Quote(text) + ": " +
         (only_digits ? "value out of range" : "invalid syntax");
}

}  // namespace vantle::plugin
