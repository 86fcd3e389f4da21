/*
 * Checks JSON grammar byte by byte at p_ without building values; a method that returns false has
 * left the reason in error_. SkipValue drives the rest: ReadScalar consumes a simple value, Enter
 * opens a container, ReadMemberName moves past a key and its colon, and Next handles the comma or
 * closing bracket after a value. Space is skipped ahead of each token, so these methods start on
 * the byte they judge.
 */
#include "internal/json/cursor.h"

#include "internal/text/quote.h"

namespace vantle::json {
namespace {

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Go's quoteChar: the byte as a character literal in single quotes; a byte >= 0x80 stands for
// the rune of that value.
std::string QuoteChar(unsigned char c) {
  if (c == '\'') return R"('\'')";
  if (c == '"') return R"('"')";
  std::string rune;
  // Byte 0xE9 becomes U+00E9, two bytes in UTF-8, and is then quoted as one character. Quote's
  // enclosing double quotes are replaced below.
  text::AppendUtf8(rune, c);
  std::string quoted = text::Quote(rune);
  quoted.front() = '\'';
  quoted.back() = '\'';
  return quoted;
}

}  // namespace

// The result is false in every case, so callers can return the call itself. 'x' with "after array
// element" reads: invalid character 'x' after array element.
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

// For the faults that name a character, p_ must still stand on the offending byte, as Peek
// supplies it for the message.
bool Cursor::Report(StringFault fault) {
  switch (fault) {
    case StringFault::kNone:
      break;
    case StringFault::kUnexpectedEnd:
      return UnexpectedEnd();
    case StringFault::kControlCharacter:
      return Fail(Peek(), "in string literal");
    case StringFault::kUnknownEscape:
      return Fail(Peek(), "in string escape code");
    case StringFault::kBadHexDigit:
      return Fail(Peek(), "in \\u hexadecimal character escape");
  }
  return false;
}

bool Cursor::ReadLiteral(std::string_view word) {
  ++p_;  // its first letter, already matched
  for (size_t i = 1; i < word.size(); ++i) {
    // For "trux" the loop stops at i = 3 with the context "in literal true (expecting 'e')". What
    // follows a complete word is left to the caller.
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
    // "012" therefore ends after the 0; inside an array, Next then rejects the 1.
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
  // For "[ ]" p_ ends up past the bracket and there is no element to read; otherwise it stays on
  // the first element or key.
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
    // A closing bracket after the comma is not accepted here: "[1,]" reports more, and ReadScalar
    // then fails on the ']'.
    return SkipSpaceBeforeMore();
  }
  if (c != static_cast<unsigned char>(close)) {
    return Fail(c, close == '}' ? "after object key:value pair" : "after array element");
  }
  ++p_;
  more = false;
  return true;
}

// Walks nested values with a stack of awaited closing brackets instead of recursion, so input
// depth does not grow the call stack. In [1,{"a":2}] the stack holds ']' and then '}'; after the
// 2, both are closed in turn and the walk ends just past the last bracket.
bool Cursor::SkipValue(int depth) {
  // Entries already in open_ belong to an outer walk; only those above base are closed here.
  const size_t base = open_.size();
  std::string_view name;
  for (bool more = true; more;) {
    unsigned char c = Peek();
    if (c == '{' || c == '[') {
      // With depth 2 and two containers open here, a new one counts as level 5.
      if (depth + static_cast<int>(open_.size() - base) + 1 > kMaxDepth) {
        return Fail(c, "exceeded max depth");
      }
      char close = c == '{' ? '}' : ']';
      bool empty;
      if (!Enter(close, empty)) return false;
      // An empty container is already complete and falls through to the step after a value.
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
