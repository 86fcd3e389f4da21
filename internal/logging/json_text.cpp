/*
 * Appends strings and numbers to a buffer as JSON text. Strings are walked from the front, one
 * ASCII byte or one UTF-8 sequence at a time, and control characters are escaped, so a written
 * string never holds a raw line feed. Numbers go through std::to_chars, which ignores the locale;
 * doubles get extra rules for notation and non-finite values.
 */
#include "internal/logging/json_text.h"

#include <charconv>
#include <cmath>

#include "internal/text/quote.h"

namespace vantle::logging {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
}

// Writes an ASCII byte, escaped where JSON or HTML safety asks for it.
void AppendAscii(std::string& out, char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '<':
    case '>':
    case '&':
      AppendUnicodeEscape(out, static_cast<unsigned char>(c));
      return;
    default:
      break;
  }
  if (static_cast<unsigned char>(c) < 0x20) {
    AppendUnicodeEscape(out, static_cast<unsigned char>(c));
    return;
  }
  out += c;
}

template <typename T>
void AppendChars(std::string& out, T value) {
  // The longest 64-bit integer takes 20 characters, so 32 suffice. No terminator is written;
  // result.ptr marks the end.
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view value) {
  out += '"';
  while (!value.empty()) {
    const unsigned char c = static_cast<unsigned char>(value.front());
    if (c < 0x80) {
      AppendAscii(out, value.front());
      value.remove_prefix(1);
      continue;
    }
    const int length = text::ValidUtf8SequenceLength(value);
    if (length == 0) {
      out += "\\ufffd";
      value.remove_prefix(1);
      continue;
    }
    const std::string_view sequence = value.substr(0, static_cast<size_t>(length));
    // U+2028 and U+2029 end lines in JavaScript; escape them as Go does.
    if (sequence == "\xE2\x80\xA8" || sequence == "\xE2\x80\xA9") {
      AppendUnicodeEscape(out, sequence == "\xE2\x80\xA8" ? 0x2028 : 0x2029);
    } else {
      out += sequence;
    }
    value.remove_prefix(static_cast<size_t>(length));
  }
  out += '"';
}

void AppendJsonNumber(std::string& out, double value) {
  // JSON has no NaN or infinity, so these become quoted strings and the line still parses.
  if (std::isnan(value)) {
    out += "\"NaN\"";
    return;
  }
  if (std::isinf(value)) {
    out += value > 0 ? "\"+Inf\"" : "\"-Inf\"";
    return;
  }
  const double magnitude = std::fabs(value);
  // Zero is excluded because it lies below 1e-6 and would come out as 0e+00.
  const bool scientific = magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21);
  char buffer[64];
  auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value,
                    scientific ? std::chars_format::scientific : std::chars_format::fixed);
  std::string_view digits(buffer, static_cast<size_t>(result.ptr - buffer));
  // "1e-07" → "1e-7": Go drops the padding zero of a two-digit negative exponent.
  const size_t n = digits.size();
  // For "1e-07" n is 5: the first three characters "1e-" are kept, then the last digit "7".
  // "1e-10" and "1e+21" do not match and stay whole.
  if (scientific && n >= 4 && digits.substr(n - 4, 3) == "e-0") {
    out.append(digits.substr(0, n - 2));
    out += digits.back();
    return;
  }
  out.append(digits);
}

void AppendJsonNumber(std::string& out, int64_t value) { AppendChars(out, value); }
void AppendJsonNumber(std::string& out, uint64_t value) { AppendChars(out, value); }

}  // namespace vantle::logging
