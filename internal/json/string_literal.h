// The text of a JSON (RFC 8259) string literal, decoded as Go's encoding/json decodes it: escapes
// resolved, an unpaired surrogate escape and every byte outside valid UTF-8 as U+FFFD. Each reader
// words a fault its own way, so a fault is told by its kind and the byte it stands at. A pure
// function, safe from any thread; it never allocates per character.
#pragma once

#include <string>
#include <string_view>

namespace vantle::json {

// What kept a string literal from decoding.
enum class StringFault {
  kNone,
  kUnexpectedEnd,     // the input ends before the closing quote
  kControlCharacter,  // a byte below 0x20 stands unescaped
  kUnknownEscape,     // a backslash is followed by no escape letter
  kBadHexDigit,       // one of the four digits of a "\u" escape is no hexadecimal digit
};

// Reads the literal whose text starts at `p` (just after its opening quote) and moves `p` past its
// closing quote. `value` is the decoded text: a view of the input when it needs no change, else of
// `scratch`. On a fault `p` is left at the byte at fault (at `end` for kUnexpectedEnd).
StringFault ReadStringLiteral(const char*& p, const char* end, std::string& scratch,
                              std::string_view& value);

}  // namespace vantle::json
