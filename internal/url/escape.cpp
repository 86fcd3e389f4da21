/*
 * Decides byte by byte what a URL part must escape, and encodes and decodes by that decision.
 * Escape asks ShouldEscape about each byte. Unescape first runs CheckEscapes over the whole text
 * and decodes only if it passes, so the decoding loop reads the two digits after a "%" without
 * checks of its own. CheckEscapes also asks ShouldEscape, to refuse ASCII bytes that a host may
 * not hold. Nothing is kept between calls.
 */
#include "internal/url/escape.h"

#include <algorithm>

#include "internal/text/quote.h"

namespace vantle::url {
namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Needs a digit that IsHex has accepted; any other byte would fall through to the last line and
// give a meaningless value.
unsigned char HexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
  return static_cast<unsigned char>(c - 'A' + 10);
}

bool IsOneOf(unsigned char c, std::string_view set) {
  return set.find(static_cast<char>(c)) != std::string_view::npos;
}

bool IsAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Whether a part escapes a reserved character (RFC 3986 §2.2, as Go counts them).
bool ShouldEscapeReserved(unsigned char c, Encoding mode) {
  switch (mode) {
    case Encoding::kPath:
      return c == '?';
    case Encoding::kPathSegment:
      return c == '/' || c == ';' || c == ',' || c == '?';
    case Encoding::kUserPassword:
      return c == '@' || c == '/' || c == '?' || c == ':';
    case Encoding::kQueryComponent:
      return true;
    case Encoding::kFragment:
      return false;
    // ShouldEscape has already kept the host's own delimiters, so only "/", "?" and "@" arrive
    // here, and they are escaped.
    case Encoding::kHost:
    case Encoding::kZone:
      break;
  }
  return true;
}

absl::Status EscapeError(std::string_view at) {
  // substr stops at the end of the text, so a cut-off escape is quoted as it stands: "%4" for
  // "a%4".
  return absl::InvalidArgumentError("invalid URL escape " + text::Quote(at.substr(0, 3)));
}

// Checks the escapes of `s` for `mode`: the cause of the first fault, if any.
absl::Status CheckEscapes(std::string_view s, Encoding mode) {
  bool host_like = mode == Encoding::kHost || mode == Encoding::kZone;
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c == '%') {
      // The length test comes first, so neither digit is read past the end: in "a%4" i is 1, and 1
      // + 2 reaches the size 3.
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2]))
        return EscapeError(s.substr(i));
      std::string_view escape = s.substr(i, 3);
      // Hosts may escape only non-ASCII bytes, but %25 introduces an IPv6 zone (RFC 6874).
      if (mode == Encoding::kHost && HexValue(s[i + 1]) < 8 && escape != "%25") {
        return EscapeError(escape);
      }
      // Zone rules go by the decoded byte: "%41" passes because a host may hold "A", while "%2F"
      // is refused because "/" may not stand there.
      if (mode == Encoding::kZone) {
        auto value = static_cast<unsigned char>(HexValue(s[i + 1]) << 4 | HexValue(s[i + 2]));
        if (escape != "%25" && value != ' ' && ShouldEscape(value, Encoding::kHost)) {
          return EscapeError(escape);
        }
      }
      i += 3;
      continue;
    }
    // Raw bytes from 0x80 up pass here, although Escape would write them as %XX.
    if (host_like && c < 0x80 && ShouldEscape(c, mode)) {
      return absl::InvalidArgumentError("invalid character " + text::Quote(s.substr(i, 1)) +
                                        " in host name");
    }
    ++i;
  }
  return absl::OkStatus();
}

}  // namespace

bool ShouldEscape(unsigned char c, Encoding mode) {
  if (IsAlnum(c)) return false;
  // Hosts keep the sub-delimiters, ":" for the port, "[]" for IPv6 literals, and "<>\"" which
  // Parse would refuse in escaped form anyway.
  bool host_like = mode == Encoding::kHost || mode == Encoding::kZone;
  // Must precede the reserved test below, which would escape "$", ":" and the others for a host.
  if (host_like && IsOneOf(c, "!$&'()*+,;=:[]<>\"")) return false;
  if (IsOneOf(c, "-_.~")) return false;  // unreserved marks
  if (IsOneOf(c, "$&+,/:;=?@")) return ShouldEscapeReserved(c, mode);
  // The fragment also keeps the sub-delimiters that RFC 2396 did not reserve.
  if (mode == Encoding::kFragment && IsOneOf(c, "!()*")) return false;
  // "%" itself ends here, so escaping twice is not harmless: "%41" becomes "%2541".
  return true;
}

std::string Escape(std::string_view s, Encoding mode) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (c == ' ' && mode == Encoding::kQueryComponent) {
      out += '+';
    } else if (ShouldEscape(c, mode)) {
      out += '%';
      // The unsigned byte keeps both indexes within 0 to 15: 0xE9 gives "E" and "9".
      out += kUpperHex[c >> 4];
      out += kUpperHex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

absl::StatusOr<std::string> Unescape(std::string_view s, Encoding mode) {
  if (absl::Status escapes = CheckEscapes(s, mode); !escapes.ok()) return escapes;
  std::string value;
  value.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      // A decoded byte is not looked at again, so "%2B" in a query component yields "+", not a
      // blank.
      value += static_cast<char>(HexValue(s[i + 1]) << 4 | HexValue(s[i + 2]));
      i += 2;
    } else if (s[i] == '+' && mode == Encoding::kQueryComponent) {
      value += ' ';
    } else {
      value += s[i];
    }
  }
  return value;
}

std::string QueryEscape(std::string_view s) { return Escape(s, Encoding::kQueryComponent); }

std::string EncodeForm(std::vector<std::pair<std::string, std::string>> pairs) {
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [key, value] : pairs) {
    // Even an empty key and value write "=", so out is empty only before the first pair.
    if (!out.empty()) out += '&';
    out += QueryEscape(key);
    out += '=';
    out += QueryEscape(value);
  }
  return out;
}

}  // namespace vantle::url
