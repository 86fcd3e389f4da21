// Keeping a secret out of the texts a program emits (diagnostic details, log fields): every
// occurrence of it, written as it is or in one of the encodings a server may echo it in, is
// replaced by "***". Pure functions, safe from any thread.
//
// A server that refuses a request often echoes it: its error page may quote the Authorization
// header as it came, percent-encoded as part of a URL, inside a JSON document, base64-encoded with
// the words around it (a Basic credential), or wrapped at some column. Each of those forms is
// searched for, each also with line breaks between its characters:
//   - the secret as it is;
//   - percent-encoded, as a query or form encoder writes it (blank as "+") and as a path escape
//     (blank as "%20"), every byte other than A-Z a-z 0-9 - . _ ~ as %XX, upper-case or lower-case
//     hex throughout;
//   - base64 in the standard or the URL alphabet, with or without "=" padding; and, for the secret
//     encoded inside a longer text, at each of the three places it can start in a 3-byte group,
//     the run of characters that depend on the secret's bytes alone (the characters at either end
//     that mix in the neighbours' bits stay, and with them a few bits of the secret);
//   - JSON-escaped: \" and \\, control characters as \u00XX, with "/" as it is or as \/, and with
//     < > & as they are or as \u003c \u003e \u0026 (HTML-safe encoders);
//   - Go-quoted, as Quote escapes it, without the quotes.
// A line break is LF or CRLF with any blanks and tabs before and after it, one between any two
// characters of a form; the whole span, breaks included, is replaced.
//
// Not covered: any other transformation of the secret (hashes, hex, other encryption, mixed-case
// hex within one form, encoders that keep other bytes unescaped, escapes written twice), and a
// break that replaces a blank of the secret rather than coming between two characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantle::text {

// Shorter secrets are not searched for in any form: they would too often match ordinary text, and
// stars in their place would hide what the text says while protecting next to nothing.
inline constexpr size_t kMinRedactedSecretBytes = 8;

// `text` with every occurrence of `secret` and of its forms (above) replaced by "***", each form
// scanned left to right; occurrences of different forms that overlap become one "***", and stars
// put in that form the secret again are replaced too. The rest of the text stays as it is.
// Unchanged when `secret` is shorter than kMinRedactedSecretBytes.
std::string Redact(std::string text, std::string_view secret);

// Redact for a text that is the start of a longer one, cut off at its end (an error page kept up
// to a bound): in addition, a tail of at least 4 characters of the secret or of one of its forms,
// that is, the beginning of one (line breaks allowed inside it and after it), is replaced by "***"
// too, so that a cut through the secret shows none of it. Shorter tails stay: they say nothing
// worth hiding and would often be ordinary text.
std::string RedactCut(std::string text, std::string_view secret);

}  // namespace vantle::text
