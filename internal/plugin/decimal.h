// Decimal integers as Go's strconv.Atoi reads them, for the environment variables that hold one.
// A pure function, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vantle::plugin {

// An optional "+" or "-", then decimal digits whose value fits 64 bits; nothing else, no blanks.
std::optional<int64_t> ParseDecimal(std::string_view text);

}  // namespace vantle::plugin
