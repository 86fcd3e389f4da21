// The forms in which a secret may come back in a server's answer, for Redact to search for: the
// secret itself and its percent, base64, JSON and Go-quoted encodings (redact.h says which). Pure
// function, safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantle::text {

// The distinct forms of `secret`, the secret itself first; none is empty when `secret` is not.
std::vector<std::string> SecretForms(std::string_view secret);

}  // namespace vantle::text
