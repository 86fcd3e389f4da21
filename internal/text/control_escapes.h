// Server-supplied text made safe to show on a terminal. A diagnostic quoting a server's answer ends
// up on the user's terminal, where control characters act rather than show: ESC ] 0 ; … BEL sets
// the window's title, ESC [ 2 J clears the screen, a CR lets a line overwrite what came before it.
// Pure function, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace vantle::text {

// `text` with every C0 control byte other than newline and tab, and DEL, written as \x and two
// lower-case hex digits (ESC as \x1b, CR as \x0d), and every C1 control (U+0080 to U+009F, as
// UTF-8) as \u0080 to \u009f. Every other byte stays as it is: printable ASCII, backslashes, valid
// UTF-8 of any other code point and bytes of invalid UTF-8, which the protocol layer replaces when
// it sends the text. A text with nothing to escape comes back as one copy.
std::string EscapeControls(std::string_view text);

}  // namespace vantle::text
