// Keeping a secret out of the texts a program emits (diagnostic details, log fields): every
// occurrence of it is replaced by "***". Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantle::text {

// Shorter secrets are not searched for: they would too often match ordinary text, and stars in
// their place would hide what the text says while protecting next to nothing.
inline constexpr size_t kMinRedactedSecretBytes = 8;

// `text` with every occurrence of `secret` replaced by "***", scanning left to right; the rest of
// the text stays as it is. Unchanged when `secret` is shorter than kMinRedactedSecretBytes.
std::string Redact(std::string text, std::string_view secret);

}  // namespace vantle::text
