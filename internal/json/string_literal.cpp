#include "internal/json/string_literal.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "internal/text/quote.h"

namespace vantle::json {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// How far ahead of a string the input is asked into the cache (it is read once, front to back).
constexpr ptrdiff_t kReadAhead = 1024;

// Bytes that end the plain run of a string: the closing quote, an escape, a control character
// (a syntax error) and any non-ASCII byte (checked as UTF-8).
bool IsStringSpecial(unsigned char c) { return c == '"' || c == '\\' || c < 0x20 || c >= 0x80; }

// The first special byte in [p, end), or end. Sixteen bytes a step where SSE2 is there: a signed
// compare with 0x20 catches both control characters and bytes >= 0x80.
const char* FindStringSpecial(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i blank = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i special =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                     _mm_cmplt_epi8(bytes, blank));
    if (int mask = _mm_movemask_epi8(special); mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
#endif
  while (p != end && !IsStringSpecial(static_cast<unsigned char>(*p))) ++p;
  return p;
}

int Utf8Length(const char* p, const char* end) {
  return text::ValidUtf8SequenceLength(std::string_view(p, static_cast<size_t>(end - p)));
}

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The character that the escape "\c" stands for, or 0 when c is no escape letter ("u" aside).
char SingleLetterEscape(unsigned char c) {
  constexpr std::string_view kLetters = "\"\\/bfnrt";
  constexpr std::string_view kMeanings = "\"\\/\b\f\n\r\t";
  size_t at = kLetters.find(static_cast<char>(c));
  return at == std::string_view::npos ? '\0' : kMeanings[at];
}

// The high and low halves of a UTF-16 surrogate pair as one rune, or 0 when they are not a pair.
unsigned CombineSurrogates(unsigned high, unsigned low) {
  if (high < 0xD800 || high >= 0xDC00 || low < 0xDC00 || low >= 0xE000) return 0;
  return 0x10000 + ((high - 0xD800) << 10 | (low - 0xDC00));
}

// The code of the "\uXXXX" escape at p (not consumed), or -1 when there is none.
int EscapeCodeAt(const char* p, const char* end) {
  if (end - p < 6 || p[0] != '\\' || p[1] != 'u') return -1;
  int code = 0;
  for (int i = 2; i < 6; ++i) {
    int digit = HexValue(static_cast<unsigned char>(p[i]));
    if (digit < 0) return -1;
    code = code << 4 | digit;
  }
  return code;
}

// The four hex digits at p, moving p past them.
StringFault ReadHex4(const char*& p, const char* end, unsigned& code) {
  code = 0;
  for (int i = 0; i < 4; ++i) {
    if (p == end) return StringFault::kUnexpectedEnd;
    int digit = HexValue(static_cast<unsigned char>(*p));
    if (digit < 0) return StringFault::kBadHexDigit;
    code = code << 4 | static_cast<unsigned>(digit);
    ++p;
  }
  return StringFault::kNone;
}

// The rest of a "\u" escape, its four hex digits at p. A high surrogate pairs with an immediately
// following \u low surrogate; anything else leaves it unpaired, and the following escape is read
// on its own.
StringFault ReadUnicodeEscape(const char*& p, const char* end, std::string& out) {
  unsigned code;
  if (StringFault fault = ReadHex4(p, end, code); fault != StringFault::kNone) return fault;
  if (code >= 0xD800 && code < 0xE000) {
    int low = EscapeCodeAt(p, end);
    unsigned rune = low < 0 ? 0 : CombineSurrogates(code, static_cast<unsigned>(low));
    if (rune != 0) p += 6;
    code = rune != 0 ? rune : 0xFFFD;
  }
  text::AppendUtf8(out, code);
  return StringFault::kNone;
}

// The escape whose backslash is at p; appends its text to `out`.
StringFault ReadEscape(const char*& p, const char* end, std::string& out) {
  ++p;  // the backslash
  if (p == end) return StringFault::kUnexpectedEnd;
  const auto c = static_cast<unsigned char>(*p);
  if (c == 'u') return ReadUnicodeEscape(++p, end, out);
  char decoded = SingleLetterEscape(c);
  if (decoded == 0) return StringFault::kUnknownEscape;
  ++p;
  out += decoded;
  return StringFault::kNone;
}

// The slow road from the first byte at p that needs a change; `start` is the first byte of the
// string's text.
StringFault DecodeString(const char* start, const char*& p, const char* end, std::string& scratch,
                         std::string_view& value) {
  scratch.assign(start, p);
  for (;;) {
    const char* run = p;
    p = FindStringSpecial(p, end);
    scratch.append(run, p);
    if (p == end) return StringFault::kUnexpectedEnd;
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"') {
      ++p;
      value = scratch;
      return StringFault::kNone;
    }
    if (c == '\\') {
      if (StringFault fault = ReadEscape(p, end, scratch); fault != StringFault::kNone) {
        return fault;
      }
    } else if (c < 0x20) {
      return StringFault::kControlCharacter;
    } else if (int length = Utf8Length(p, end); length > 0) {
      scratch.append(p, static_cast<size_t>(length));
      p += length;
    } else {
      scratch += kReplacement;
      ++p;
    }
  }
}

}  // namespace

StringFault ReadStringLiteral(const char*& p, const char* end, std::string& scratch,
                              std::string_view& value) {
  const char* start = p;
  if (end - start > kReadAhead) __builtin_prefetch(start + kReadAhead);
  const char* q = FindStringSpecial(start, end);
  // Plain text and valid UTF-8 stand as they are: no copy.
  while (q != end && static_cast<unsigned char>(*q) >= 0x80) {
    int length = Utf8Length(q, end);
    if (length == 0) break;
    q = FindStringSpecial(q + length, end);
  }
  if (q != end && *q == '"') {
    value = std::string_view(start, static_cast<size_t>(q - start));
    p = q + 1;
    return StringFault::kNone;
  }
  p = q;
  return DecodeString(start, p, end, scratch, value);
}

}  // namespace vantle::json
