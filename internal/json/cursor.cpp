#include "internal/json/cursor.h"

#include <cstddef>
#include <cstdint>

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

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Go's quoteChar: the byte as a character literal in single quotes; a byte >= 0x80 stands for
// the rune of that value.
std::string QuoteChar(unsigned char c) {
  if (c == '\'') return R"('\'')";
  if (c == '"') return R"('"')";
  std::string rune;
  text::AppendUtf8(rune, c);
  std::string quoted = text::Quote(rune);
  quoted.front() = '\'';
  quoted.back() = '\'';
  return quoted;
}

// The character that the escape "\c" stands for, or 0 when c is no escape letter ("u" aside).
char SingleLetterEscape(unsigned char c) {
  constexpr std::string_view kLetters = "\"\\/bfnrt";
  constexpr std::string_view kMeanings = "\"\\/\b\f\n\r\t";
  size_t at = kLetters.find(static_cast<char>(c));
  return at == std::string_view::npos ? 0 : kMeanings[at];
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

}  // namespace

bool Cursor::Fail(unsigned char c, std::string_view context) {
  error_ = "invalid character ";
  error_ += QuoteChar(c);
  error_ += ' ';
  error_ += context;
  return false;
}

bool Cursor::UnexpectedEnd() {
  error_ = "unexpected end of JSON input";
  return false;
}

bool Cursor::ReadString(std::string& scratch, std::string_view& value) {
  const char* start = ++p_;
  if (end_ - start > kReadAhead) __builtin_prefetch(start + kReadAhead);
  const char* q = FindStringSpecial(start, end_);
  // Plain text and valid UTF-8 stand as they are: no copy.
  while (q != end_ && static_cast<unsigned char>(*q) >= 0x80) {
    int length = Utf8Length(q, end_);
    if (length == 0) break;
    q = FindStringSpecial(q + length, end_);
  }
  if (q != end_ && *q == '"') {
    value = std::string_view(start, static_cast<size_t>(q - start));
    p_ = q + 1;
    return true;
  }
  p_ = q;
  return DecodeString(start, scratch, value);
}

// The slow road of ReadString from the first byte that needs a change; `start` is the first byte
// of the string's text.
bool Cursor::DecodeString(const char* start, std::string& scratch, std::string_view& value) {
  scratch.assign(start, p_);
  for (;;) {
    const char* run = p_;
    p_ = FindStringSpecial(p_, end_);
    scratch.append(run, p_);
    if (p_ == end_) return UnexpectedEnd();
    unsigned char c = Peek();
    if (c == '"') {
      ++p_;
      value = scratch;
      return true;
    }
    if (c == '\\') {
      if (!ReadEscape(scratch)) return false;
    } else if (c < 0x20) {
      return Fail(c, "in string literal");
    } else if (int length = Utf8Length(p_, end_); length > 0) {
      scratch.append(p_, static_cast<size_t>(length));
      p_ += length;
    } else {
      scratch += kReplacement;
      ++p_;
    }
  }
}

bool Cursor::ReadHex4(unsigned& code) {
  code = 0;
  for (int i = 0; i < 4; ++i) {
    int digit = AtEnd() ? -1 : HexValue(Peek());
    if (digit < 0) return FailHere("in \\u hexadecimal character escape");
    code = code << 4 | static_cast<unsigned>(digit);
    ++p_;
  }
  return true;
}

bool Cursor::ReadEscape(std::string& out) {
  ++p_;  // the backslash
  if (AtEnd()) return UnexpectedEnd();
  unsigned char c = Peek();
  if (c == 'u') {
    ++p_;
    return ReadUnicodeEscape(out);
  }
  char decoded = SingleLetterEscape(c);
  if (decoded == 0) return Fail(c, "in string escape code");
  ++p_;
  out += decoded;
  return true;
}

bool Cursor::ReadUnicodeEscape(std::string& out) {
  unsigned code;
  if (!ReadHex4(code)) return false;
  // A high surrogate pairs with an immediately following \u low surrogate; anything else leaves it
  // unpaired, and the following escape is read on its own.
  if (code >= 0xD800 && code < 0xE000) {
    int low = EscapeCodeAt(p_, end_);
    unsigned rune = low < 0 ? 0 : CombineSurrogates(code, static_cast<unsigned>(low));
    if (rune != 0) p_ += 6;
    code = rune != 0 ? rune : 0xFFFD;
  }
  text::AppendUtf8(out, code);
  return true;
}

bool Cursor::ReadLiteral(std::string_view word) {
  ++p_;  // its first letter, already matched
  for (size_t i = 1; i < word.size(); ++i) {
    if (!At(static_cast<unsigned char>(word[i]))) {
      std::string context = "in literal ";
      context += word;
      context += " (expecting '";
      context += word[i];
      context += "')";
      return FailHere(context);
    }
    ++p_;
  }
  return true;
}

bool Cursor::ReadNumber() {
  if (Peek() == '-') {
    ++p_;
    if (!DigitUnder()) return FailHere("in numeric literal");
  }
  // A leading zero stands alone: what follows it is judged as what follows the number.
  if (Peek() == '0') {
    ++p_;
  } else {
    while (DigitUnder()) ++p_;
  }
  if (At('.')) {
    ++p_;
    if (!DigitUnder()) return FailHere("after decimal point in numeric literal");
    while (DigitUnder()) ++p_;
  }
  if (At('e') || At('E')) {
    ++p_;
    if (At('+') || At('-')) ++p_;
    if (!DigitUnder()) return FailHere("in exponent of numeric literal");
    while (DigitUnder()) ++p_;
  }
  return true;
}

bool Cursor::ReadScalar(unsigned char first) {
  switch (first) {
    case '"': {
      std::string_view text;
      return ReadString(skipped_text_, text);
    }
    case 't':
      return ReadLiteral("true");
    case 'f':
      return ReadLiteral("false");
    case 'n':
      return ReadLiteral("null");
    default:
      break;
  }
  if (first == '-' || IsDigit(first)) return ReadNumber();
  return Fail(first, "looking for beginning of value");
}

bool Cursor::Enter(char close, bool& empty) {
  ++p_;
  if (!SkipSpaceBeforeMore()) return false;
  empty = *p_ == close;
  if (empty) ++p_;
  return true;
}

bool Cursor::ReadMemberName(std::string& scratch, std::string_view& name) {
  if (Peek() != '"') return Fail(Peek(), "looking for beginning of object key string");
  if (!ReadString(scratch, name) || !SkipSpaceBeforeMore()) return false;
  if (Peek() != ':') return Fail(Peek(), "after object key");
  ++p_;
  return SkipSpaceBeforeMore();
}

bool Cursor::Next(char close, bool& more) {
  if (!SkipSpaceBeforeMore()) return false;
  unsigned char c = Peek();
  if (c == ',') {
    ++p_;
    more = true;
    return SkipSpaceBeforeMore();
  }
  if (c != static_cast<unsigned char>(close)) {
    return Fail(c, close == '}' ? "after object key:value pair" : "after array element");
  }
  ++p_;
  more = false;
  return true;
}

bool Cursor::SkipValue(int depth) {
  const size_t base = open_.size();
  std::string_view name;
  for (bool more = true; more;) {
    unsigned char c = Peek();
    if (c == '{' || c == '[') {
      if (depth + static_cast<int>(open_.size() - base) + 1 > kMaxDepth) {
        return Fail(c, "exceeded max depth");
      }
      char close = c == '{' ? '}' : ']';
      bool empty;
      if (!Enter(close, empty)) return false;
      if (!empty) {
        open_.push_back(close);
        if (close == '}' && !ReadMemberName(skipped_text_, name)) return false;
        continue;  // the container's first value
      }
    } else if (!ReadScalar(c)) {
      return false;
    }
    // After a value: close the containers it ends, or move to the next value.
    more = false;
    while (!more && open_.size() > base) {
      char close = open_.back();
      if (!Next(close, more)) return false;
      if (!more) {
        open_.pop_back();
      } else if (close == '}' && !ReadMemberName(skipped_text_, name)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace vantle::json
