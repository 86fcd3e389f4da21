// A strict JSON (RFC 8259) reader's position in a byte range: it reads strings, literals and
// numbers, skips whole values without recursion, and words syntax errors exactly as Go's
// encoding/json does ("invalid character 'x' after object key", "unexpected end of JSON input").
// One cursor belongs to one reading thread; it never allocates per character.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/json/string_literal.h"

namespace vantle::json {

// Go's limit on nested arrays and objects.
inline constexpr int kMaxDepth = 10000;

class Cursor {
 public:
  explicit Cursor(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool AtEnd() const { return p_ == end_; }
  // The byte under the cursor. REQUIRES: !AtEnd().
  unsigned char Peek() const { return static_cast<unsigned char>(*p_); }
  // Moves past the byte under the cursor. REQUIRES: !AtEnd().
  void Advance() { ++p_; }

  // Skips blanks, tabs, carriage returns and line feeds; false at the end of the input.
  bool SkipSpace() {
    while (p_ != end_ && IsSpace(*p_)) ++p_;
    return p_ != end_;
  }
  // SkipSpace, recording "unexpected end of JSON input" at the end of the input.
  bool SkipSpaceBeforeMore() { return SkipSpace() || UnexpectedEnd(); }

  // Reads the string whose opening quote is under the cursor. `value` is the decoded text: a view
  // of the input when it needs no change, else of `scratch` (see ReadStringLiteral).
  bool ReadString(std::string& scratch, std::string_view& value) {
    ++p_;
    const StringFault fault = ReadStringLiteral(p_, end_, scratch, value);
    return fault == StringFault::kNone || Report(fault);
  }
  // Reads the literal null (its "n" under the cursor).
  bool ReadNull() { return ReadLiteral("null"); }
  // Checks and skips the value starting under the cursor, nested `depth` containers deep.
  bool SkipValue(int depth);

  // Moves past the "{" under the cursor and the space after it; `empty` tells that a "}" followed
  // at once (and was read).
  bool EnterObject(bool& empty) { return Enter('}', empty); }
  // Reads a member's name and its colon, from the name's opening quote up to the value.
  bool ReadMemberName(std::string& scratch, std::string_view& name);
  // After a member's value: past "," up to the next name (`more`), or past the closing "}".
  bool NextMember(bool& more) { return Next('}', more); }

  // Records "invalid character 'c' <context>" and returns false.
  bool Fail(unsigned char c, std::string_view context);
  // Records "unexpected end of JSON input" and returns false.
  bool UnexpectedEnd();
  // The recorded syntax error, or "" when there is none.
  const std::string& error() const { return error_; }

 private:
  static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  // Whether a byte equal to `c` is under the cursor (never at the end).
  bool At(unsigned char c) const { return p_ != end_ && Peek() == c; }
  // Whether a decimal digit is under the cursor.
  bool DigitUnder() const { return p_ != end_ && Peek() >= '0' && Peek() <= '9'; }
  // Records why the byte under the cursor cannot stand here, "invalid character 'c' <context>";
  // at the end of the input, inside a literal, number or escape, "unexpected end of JSON input".
  bool FailHere(std::string_view context) {
    return AtEnd() ? UnexpectedEnd() : Fail(Peek(), context);
  }

  // Records the string's fault, the cursor at the byte at fault, as Go words it; returns false.
  // REQUIRES: fault != StringFault::kNone.
  bool Report(StringFault fault);
  bool ReadLiteral(std::string_view word);
  bool ReadNumber();
  bool ReadScalar(unsigned char first);
  bool Enter(char close, bool& empty);
  bool Next(char close, bool& more);

  const char* p_;
  const char* end_;
  std::string error_;
  std::vector<char> open_;    // closing brackets of the containers SkipValue is inside
  std::string skipped_text_;  // scratch for strings inside skipped values
};

}  // namespace vantle::json
