// JSON text of the values a log line holds, written the way Go's encoding/json writes them so that
// Terraform reads our lines like any other provider's. Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantle::logging {

// Appends `value` as a JSON string: quotes, backslashes and control characters escaped, "<", ">"
// and "&" as \u003c, \u003e, \u0026, U+2028 and U+2029 escaped, and every byte that is not part
// of valid UTF-8 written as \ufffd. Any byte sequence gives valid JSON.
void AppendJsonString(std::string& out, std::string_view value);

// Appends the shortest decimal that reads back as `value`: plain notation for magnitudes in
// [1e-6, 1e21), exponent notation ("1e+21", "1e-07" → "1e-7") outside it. NaN and the
// infinities, which JSON has no number for, are written as the strings "NaN", "+Inf", "-Inf".
void AppendJsonNumber(std::string& out, double value);

void AppendJsonNumber(std::string& out, int64_t value);
void AppendJsonNumber(std::string& out, uint64_t value);

}  // namespace vantle::logging
