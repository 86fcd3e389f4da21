/*
 * Walks text one UTF-8 sequence at a time, either to quote it or to repair it.
 * ValidUtf8SequenceLength is the gate for both loops: a positive length is consumed whole, while 0
 * means that exactly one byte is handled as invalid, so each round shortens the input and the
 * loops end. Quote goes on to decode the accepted sequence and picks its escape from the code
 * point.
 */
#include "internal/text/quote.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace vantle::text {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Checks nothing itself: `length` must be a nonzero result of ValidUtf8SequenceLength for the same
// text. The lead byte's marker bits are masked off and each further byte adds six bits, so E2 82
// AC gives 0x2000 | 0x80 | 0x2C = 0x20AC.
uint32_t DecodeRune(std::string_view s, int length) {
  auto byte = [&](int i) { return static_cast<uint32_t>(static_cast<unsigned char>(s[i])); };
  switch (length) {
    case 1:
      return byte(0);
    case 2:
      return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3:
      return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    default:
      return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 |
             (byte(3) & 0x3F);
  }
}

// Whether a code point is printable: a letter, mark, number, punctuation or symbol, or the ASCII
// blank (Go's strconv.IsPrint). The table is generated from the Unicode character database.
bool IsPrintable(uint32_t rune) {
  struct Range {
    uint32_t first, last;
  };
  static constexpr Range kPrintable[] = {
#include "internal/text/printable_ranges.inc"
  };
  // Finds the first range that starts after `rune`, so only the range before it can hold the code
  // point. This needs the table sorted by `first` and free of overlaps.
  const Range* after =
      std::upper_bound(std::begin(kPrintable), std::end(kPrintable), rune,
                       [](uint32_t r, const Range& range) { return r < range.first; });
  // The check for the beginning comes first because a code point below every range has no range
  // before it to look at.
  return after != std::begin(kPrintable) && rune <= (after - 1)->last;
}

void AppendUnicodeEscape(std::string& out, uint32_t rune) {
  int digits = rune > 0xFFFF ? 8 : 4;
  out += digits == 8 ? "\\U" : "\\u";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(rune >> shift) & 0xF];
}

}  // namespace

int ValidUtf8SequenceLength(std::string_view s) {
  if (s.empty()) return 0;
  auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return 1;
  int length;
  // Only the second byte's range ever narrows, depending on the lead byte; later bytes are checked
  // against the full 0x80 to 0xBF.
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) low = 0xA0;   // no overlong forms
    if (b0 == 0xED) high = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    // Stray continuation bytes, C0 and C1 (which could only start overlong forms) and F5 to FF
    // cannot begin a sequence.
    return 0;
  }
  // A sequence cut off by the end of the text is invalid, and this check also keeps the reads
  // below in bounds.
  if (s.size() < static_cast<size_t>(length)) return 0;
  auto b1 = static_cast<unsigned char>(s[1]);
  if (b1 < low || b1 > high) return 0;
  for (int i = 2; i < length; ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80 || b > 0xBF) return 0;
  }
  return length;
}

void AppendUtf8(std::string& out, uint32_t rune) {
  if (rune < 0x80) {
    out += static_cast<char>(rune);
  } else if (rune < 0x800) {
    // The shift binds tighter than the OR: 0xE9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
    out += static_cast<char>(0xC0 | rune >> 6);
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else if (rune < 0x10000) {
    out += static_cast<char>(0xE0 | rune >> 12);
    out += static_cast<char>(0x80 | (rune >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | rune >> 18);
    out += static_cast<char>(0x80 | (rune >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (rune >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  }
}

std::string ToValidUtf8(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  while (!value.empty()) {
    int length = ValidUtf8SequenceLength(value);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      // Stepping by a single byte lets a valid character right after a broken one survive: E2 82
      // 41 becomes two replacement characters and then "A".
      length = 1;
    } else {
      out.append(value.data(), static_cast<size_t>(length));
    }
    value.remove_prefix(static_cast<size_t>(length));
  }
  return out;
}

std::string Quote(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out += '"';
  while (!value.empty()) {
    int length = ValidUtf8SequenceLength(value);
    if (length == 0) {
      auto b = static_cast<unsigned char>(value[0]);
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
      value.remove_prefix(1);
      continue;
    }
    uint32_t rune = DecodeRune(value, length);
    switch (rune) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (rune < 0x20 || rune == 0x7F) {
          out += "\\x";
          out += kHex[rune >> 4];
          out += kHex[rune & 0xF];
        } else if (rune < 0x80 || IsPrintable(rune)) {
          out.append(value.data(), static_cast<size_t>(length));
        } else {
          AppendUnicodeEscape(out, rune);
        }
    }
    value.remove_prefix(static_cast<size_t>(length));
  }
  out += '"';
  return out;
}

}  // namespace vantle::text
