#include "internal/text/redact.h"

namespace vantle::text {
namespace {

constexpr std::string_view kStars = "***";

// One left-to-right pass; `at` is the first occurrence.
std::string ReplaceAll(const std::string& text, std::string_view secret, size_t at) {
  std::string replaced;
  replaced.reserve(text.size());
  size_t copied = 0;
  for (; at != std::string::npos; at = text.find(secret, copied)) {
    replaced.append(text, copied, at - copied).append(kStars);
    copied = at + secret.size();
  }
  replaced.append(text, copied);
  return replaced;
}

}  // namespace

std::string Redact(std::string text, std::string_view secret) {
  if (secret.size() < kMinRedactedSecretBytes) return text;
  // A secret that holds stars itself can be formed again by the stars put in; each pass shortens
  // the text, so the passes end.
  for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret)) {
    text = ReplaceAll(text, secret, at);
  }
  return text;
}

}  // namespace vantle::text
