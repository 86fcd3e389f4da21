// A form to find in a text that may have been wrapped: a page broken at some column, base64 broken
// every 76 characters. One line break, LF or CRLF with any blanks and tabs before and after it,
// may stand between any two characters of the form. Immutable once made, safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantle::text {

// How far a form runs in a text from a given place on.
struct WrappedRun {
  // One past the form's last character when the whole form is there (the shortest such run).
  std::optional<size_t> whole_end;
  // Otherwise, the most characters of the form matched when the text ends (part of a line break
  // after the last of them allowed): 0 when the text and the form part before the end.
  size_t chars_at_text_end = 0;
};

class WrappedForm {
 public:
  // REQUIRES: `form` is not empty.
  explicit WrappedForm(std::string form);

  const std::string& form() const { return form_; }

  // The run of the form in `text` from byte `start` on. REQUIRES: start < text.size().
  WrappedRun RunAt(std::string_view text, size_t start) const;

 private:
  // A form without them is matched in one pass; one with them (a secret holding blanks) needs
  // every way of lining its blanks up with a break walked at once.
  WrappedRun RunWithoutBreakBytes(std::string_view text, size_t start) const;
  WrappedRun RunEveryWay(std::string_view text, size_t start) const;

  std::string form_;
  bool holds_break_bytes_;  // a blank, tab, CR or LF
};

}  // namespace vantle::text
