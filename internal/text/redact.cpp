#include "internal/text/redact.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "internal/text/secret_forms.h"
#include "internal/text/wrapped_form.h"

namespace vantle::text {
namespace {

constexpr std::string_view kStars = "***";

// A cut tail shorter than this stays: a few characters say next to nothing of the secret, and
// would often be ordinary text that happens to begin like one of its forms.
constexpr size_t kMinCutTailChars = 4;

struct Span {
  size_t begin, end;
};

// Every occurrence of each form: within one form leftmost first and none overlapping the one
// before, as a left-to-right scan finds them. Sorted by where they begin.
std::vector<Span> FindOccurrences(std::string_view text, const std::vector<WrappedForm>& forms) {
  std::vector<Span> spans;
  for (const WrappedForm& form : forms) {
    const char first = form.form()[0];
    size_t at = text.find(first);
    while (at != std::string_view::npos) {
      std::optional<size_t> end = form.RunAt(text, at).whole_end;
      if (end) spans.push_back({at, *end});
      at = text.find(first, end ? *end : at + 1);
    }
  }
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.begin < b.begin; });
  return spans;
}

// `text` with each group of overlapping spans replaced by one "***"; spans that only touch stay
// apart. REQUIRES: spans sorted by where they begin.
std::string ReplaceSpans(std::string_view text, const std::vector<Span>& spans) {
  std::string replaced;
  replaced.reserve(text.size());
  size_t copied = 0;
  for (size_t i = 0; i < spans.size();) {
    size_t begin = spans[i].begin, end = spans[i].end;
    for (++i; i < spans.size() && spans[i].begin < end; ++i) end = std::max(end, spans[i].end);
    replaced.append(text.substr(copied, begin - copied)).append(kStars);
    copied = end;
  }
  replaced.append(text.substr(copied));
  return replaced;
}

std::string RedactForms(std::string text, const std::vector<WrappedForm>& forms) {
  // A secret that holds stars itself can be formed again by the stars put in; each pass replaces
  // runs of at least kMinRedactedSecretBytes by three bytes, so the passes end.
  for (std::vector<Span> spans = FindOccurrences(text, forms); !spans.empty();
       spans = FindOccurrences(text, forms)) {
    text = ReplaceSpans(text, spans);
  }
  return text;
}

// Where the longest tail of `text` begins that is the beginning of one of the forms, at least
// kMinCutTailChars of it; nullopt when there is none.
std::optional<size_t> CutTailBegin(std::string_view text, const std::vector<WrappedForm>& forms) {
  std::optional<size_t> longest;
  for (const WrappedForm& form : forms) {
    const char first = form.form()[0];
    for (size_t at = text.find(first); at != std::string_view::npos && (!longest || at < *longest);
         at = text.find(first, at + 1)) {
      if (form.RunAt(text, at).chars_at_text_end >= kMinCutTailChars) {
        longest = at;
        break;
      }
    }
  }
  return longest;
}

std::vector<WrappedForm> WrappedForms(std::string_view secret) {
  std::vector<WrappedForm> forms;
  for (std::string& form : SecretForms(secret)) forms.emplace_back(std::move(form));
  return forms;
}

}  // namespace

std::string Redact(std::string text, std::string_view secret) {
  if (secret.size() < kMinRedactedSecretBytes) return text;
  return RedactForms(std::move(text), WrappedForms(secret));
}

std::string RedactCut(std::string text, std::string_view secret) {
  if (secret.size() < kMinRedactedSecretBytes) return text;
  const std::vector<WrappedForm> forms = WrappedForms(secret);
  // The stars put in for a tail may again end the text in the beginning of a form that holds
  // stars; each tail is at least kMinCutTailChars bytes and becomes three, so the loop ends.
  for (;;) {
    text = RedactForms(std::move(text), forms);
    std::optional<size_t> tail = CutTailBegin(text, forms);
    if (!tail) return text;
    text.replace(*tail, std::string::npos, kStars);
  }
}

}  // namespace vantle::text
