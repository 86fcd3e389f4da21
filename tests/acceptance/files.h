// Whole files read and written as text, for the acceptance tests. Free functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantle::acceptance {

// The bytes of the file at `path`; nullopt when it cannot be read.
std::optional<std::string> ReadFileText(const std::string& path);

// Replaces the file at `path` with `text`; false when it cannot be written.
bool WriteFileText(const std::string& path, std::string_view text);

}  // namespace vantle::acceptance
