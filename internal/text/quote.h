// Text helpers shared by every layer: Go-style quoting of values inside messages, and repair of
// invalid UTF-8. Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantle::text {

// The value in double quotes with backslash escapes, as Go's %q writes it: quotes, backslashes,
// control characters (\n, \t, \x01, \u0085 …), other code points that are not printable (format
// characters, spaces other than the blank, private use, unassigned: \u00a0, \U000e0001) and bytes
// of invalid UTF-8 (\xff) are escaped; printable characters, non-ASCII included, stand as they
// are.
std::string Quote(std::string_view value);

// The text with every byte that is not part of a valid UTF-8 sequence replaced by U+FFFD.
std::string ToValidUtf8(std::string_view value);

// Length of the valid UTF-8 sequence at the start of `s` (1 to 4), or 0 when it is not one.
int ValidUtf8SequenceLength(std::string_view s);

// Appends `rune` in UTF-8's pattern of 1 to 4 bytes. REQUIRES: rune < 0x200000 (surrogates and
// values beyond U+10FFFF are written in the same pattern, which no reader takes for valid).
void AppendUtf8(std::string& out, uint32_t rune);

}  // namespace vantle::text
