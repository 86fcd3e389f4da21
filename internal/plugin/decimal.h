// Decimal integers as Go's strconv.Atoi reads them, for the environment variables that hold one.
// A pure function, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantle::plugin {

// An optional "+" or "-", then decimal digits whose value fits 64 bits; nothing else, no blanks.
std::optional<int64_t> ParseDecimal(std::string_view text);

// Go's strconv.Atoi error for `text` that ParseDecimal refuses: `strconv.Atoi: parsing "text": `
// then "value out of range" for digits too many for 64 bits, else "invalid syntax".
std::string DecimalError(std::string_view text);

}  // namespace vantle::plugin
