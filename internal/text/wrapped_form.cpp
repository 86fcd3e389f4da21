#include "internal/text/wrapped_form.h"

#include <algorithm>
#include <vector>

namespace vantle::text {
namespace {

constexpr std::string_view kBreakBytes = " \t\r\n";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Where a way of matching stands: `matched` characters of the form taken, and which part of a line
// break, if any, it is in before the next character.
struct Position {
  enum class Break { kNone, kBlanksBefore, kAfterCr, kBlanksAfter };
  size_t matched;
  Break in_break;
  bool operator==(const Position&) const = default;
};

// The positions that text byte `c` leads to from `at`, added to `next`. REQUIRES: at.matched is
// less than the form's size.
void Step(const Position& at, char c, std::string_view form, std::vector<Position>& next) {
  using Break = Position::Break;
  auto add = [&next](Position p) {
    if (std::find(next.begin(), next.end(), p) == next.end()) next.push_back(p);
  };
  bool takes_next_char = c == form[at.matched];
  switch (at.in_break) {
    case Break::kNone:
      if (takes_next_char) add({at.matched + 1, Break::kNone});
      [[fallthrough]];
    case Break::kBlanksBefore:
      if (IsBlank(c)) add({at.matched, Break::kBlanksBefore});
      if (c == '\r') add({at.matched, Break::kAfterCr});
      if (c == '\n') add({at.matched, Break::kBlanksAfter});
      break;
    case Break::kAfterCr:
      if (c == '\n') add({at.matched, Break::kBlanksAfter});
      break;
    case Break::kBlanksAfter:
      if (takes_next_char) add({at.matched + 1, Break::kNone});
      if (IsBlank(c)) add({at.matched, Break::kBlanksAfter});
      break;
  }
}

// The end of the line break at `i` in `text`, or nullopt when none starts there. A break cut off
// by the end of the text ends there.
std::optional<size_t> LineBreakEnd(std::string_view text, size_t i) {
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i < text.size() && text[i] == '\r') ++i;
  if (i == text.size()) return i;
  if (text[i] != '\n') return std::nullopt;
  for (++i; i < text.size() && IsBlank(text[i]);) ++i;
  return i;
}

WrappedRun EndedAfter(size_t matched) {
  WrappedRun run;
  run.chars_at_text_end = matched;
  return run;
}

}  // namespace

WrappedForm::WrappedForm(std::string form)
    : form_(std::move(form)),
      holds_break_bytes_(form_.find_first_of(kBreakBytes) != std::string::npos) {}

WrappedRun WrappedForm::RunAt(std::string_view text, size_t start) const {
  return holds_break_bytes_ ? RunEveryWay(text, start) : RunWithoutBreakBytes(text, start);
}

// No byte of a break can be a character of this form, so each text byte either is the form's next
// character or belongs to a break: there is one way of matching, and one pass takes it.
WrappedRun WrappedForm::RunWithoutBreakBytes(std::string_view text, size_t start) const {
  size_t i = start, matched = 0;
  for (;;) {
    while (i < text.size() && matched < form_.size() && text[i] == form_[matched]) ++i, ++matched;
    if (matched == form_.size()) return {.whole_end = i};
    if (i == text.size()) return EndedAfter(matched);
    std::optional<size_t> after_break = matched > 0 ? LineBreakEnd(text, i) : std::nullopt;
    if (!after_break) return {};
    if (*after_break == text.size()) return EndedAfter(matched);
    if (text[*after_break] != form_[matched]) return {};
    i = *after_break;
  }
}

WrappedRun WrappedForm::RunEveryWay(std::string_view text, size_t start) const {
  if (text.compare(start, form_.size(), form_) == 0) return {.whole_end = start + form_.size()};
  if (text[start] != form_[0]) return {};
  std::vector<Position> positions = {{1, Position::Break::kNone}}, next;
  for (size_t i = start + 1; i < text.size() && !positions.empty(); ++i) {
    next.clear();
    for (const Position& at : positions) Step(at, text[i], form_, next);
    // The first whole match ends the walk: the shortest run is the one taken.
    for (const Position& at : next) {
      if (at.matched == form_.size()) return {.whole_end = i + 1};
    }
    positions.swap(next);
  }
  size_t most = 0;
  for (const Position& at : positions) most = std::max(most, at.matched);
  return EndedAfter(most);
}

}  // namespace vantle::text
