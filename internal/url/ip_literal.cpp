/*
 * Validates bracketed host text without building an address, returning OK or the first fault
 * found. CheckIpLiteral picks the check by the first ".", ":" or "%" it meets, and CheckIpv6 hands
 * a dotted tail to CheckIpv4. The whole input travels along so that AddrError can quote it in
 * full, often beside the remainder where checking stopped. InvalidHost adds the outer prefix last.
 */
#include "internal/url/ip_literal.h"

#include <cstdint>
#include <string>

#include "internal/text/quote.h"

namespace vantle::url {
namespace {

// Go's netip.ParseAddr error for `in`.
absl::Status AddrError(std::string_view in, std::string_view message, std::string_view at = {}) {
  std::string out = "ParseAddr(" + text::Quote(in) + "): ";
  out += message;
  if (!at.empty()) out += " (at " + text::Quote(at) + ")";
  return absl::InvalidArgumentError(out);
}

// A host whose brackets hold text that is no IP address.
absl::Status InvalidHost(const absl::Status& addr_error) {
  return absl::InvalidArgumentError("invalid host: " + std::string(addr_error.message()));
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Checks the dotted-decimal address in[begin, end); errors name the whole input `in`.
absl::Status CheckIpv4(std::string_view in, size_t begin, size_t end) {
  std::string_view s = in.substr(begin, end - begin);
  int value = 0, fields = 0, digits = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      // A lone "0" is a valid field; the fault is a second digit after it, as in "01".
      if (digits == 1 && value == 0) return AddrError(in, "IPv4 field has octet with leading zero");
      value = value * 10 + (c - '0');
      ++digits;
      // Testing after each digit keeps value at 2559 or less, so a long run of digits cannot
      // overflow it.
      if (value > 255) return AddrError(in, "IPv4 field has value >255");
    } else if (c == '.') {
      if (i == 0 || i == s.size() - 1 || s[i - 1] == '.') {
        return AddrError(in, "IPv4 field must have at least one digit", s.substr(i));
      }
      if (fields == 3) return AddrError(in, "IPv4 address too long");
      ++fields;
      value = 0;
      digits = 0;
    } else {
      return AddrError(in, "unexpected character", s.substr(i));
    }
  }
  if (fields < 3) return AddrError(in, "IPv4 address too short");
  return absl::OkStatus();
}

// Checks an IPv6 address with an optional "%zone": eight 16-bit hex groups, one "::" standing for
// at least one zero group, optionally ending in an embedded IPv4 address.
absl::Status CheckIpv6(std::string_view in) {
  std::string_view s = in;
  size_t zone_length = 0;
  // The zone is cut off at the first "%", before the hex scan, and its text is only checked for
  // being non-empty.
  if (size_t percent = s.find('%'); percent != std::string_view::npos) {
    zone_length = s.size() - percent;  // the zone and its "%"
    s = s.substr(0, percent);
    if (zone_length == 1) return AddrError(in, "zone must be a non-empty string");
  }
  int ellipsis = -1;  // byte position of "::" in the address
  if (s.size() >= 2 && s[0] == ':' && s[1] == ':') {
    ellipsis = 0;
    s.remove_prefix(2);
    if (s.empty()) return absl::OkStatus();
  }
  // Counts the address bytes written out so far, two for each group and four for an IPv4 tail;
  // zeros implied by "::" are not included.
  int bytes = 0;
  while (bytes < 16) {
    size_t digits = 0;
    while (digits < s.size() && HexDigit(s[digits]) >= 0) {
      if (++digits > 4) return AddrError(in, "each group must have 4 or less digits", s);
    }
    if (digits == 0) {
      return AddrError(in, "each colon-separated field must have at least one digit", s);
    }
    if (digits < s.size() && s[digits] == '.') {
      // Without "::" exactly six groups, 12 bytes, must come before the IPv4 tail; with it, fewer
      // may.
      if (ellipsis < 0 && bytes != 12) {
        return AddrError(in, "embedded IPv4 address must replace the final 2 fields of the address",
                         s);
      }
      if (bytes + 4 > 16) {
        return AddrError(
            in, "too many hex fields to fit an embedded IPv4 at the end of the address", s);
      }
      size_t end = in.size() - zone_length;
      if (absl::Status ipv4 = CheckIpv4(in, end - s.size(), end); !ipv4.ok()) return ipv4;
      s = {};
      bytes += 4;
      break;
    }
    bytes += 2;
    s.remove_prefix(digits);
    if (s.empty()) break;
    if (s[0] != ':') return AddrError(in, "unexpected character, want colon", s);
    // Also guarantees that s[0] exists after the colon is removed.
    if (s.size() == 1) return AddrError(in, "colon must be followed by more characters", s);
    s.remove_prefix(1);
    if (s[0] == ':') {
      if (ellipsis >= 0) return AddrError(in, "multiple :: in address", s);
      ellipsis = bytes;
      s.remove_prefix(1);
      // An address may end in "::", as in "1::", so the loop must stop before it demands another
      // digit.
      if (s.empty()) break;
    }
  }
  // Text is left over when the loop stops at 16 bytes: a ninth group in "1:2:3:4:5:6:7:8:9" leaves
  // "9".
  if (!s.empty()) return AddrError(in, "trailing garbage after address", s);
  if (bytes < 16 && ellipsis < 0) return AddrError(in, "address string too short");
  // "1:2:3:4::5:6:7:8" already fills 16 bytes, which leaves "::" no group to stand for.
  if (bytes == 16 && ellipsis >= 0) {
    return AddrError(in, "the :: must expand to at least one field of zeros");
  }
  return absl::OkStatus();
}

}  // namespace

absl::Status CheckIpLiteral(std::string_view address) {
  for (char c : address) {
    switch (c) {
      case '.': {
        absl::Status ipv4 = CheckIpv4(address, 0, address.size());
        // A well-formed IPv4 address is refused too, with a cause of its own.
        return ipv4.ok() ? absl::InvalidArgumentError("invalid IP-literal") : InvalidHost(ipv4);
      }
      case ':': {
        absl::Status ipv6 = CheckIpv6(address);
        return ipv6.ok() ? ipv6 : InvalidHost(ipv6);
      }
      // Reached only when no "." or ":" comes before the "%", as in "%eth0".
      case '%':
        return InvalidHost(AddrError(address, "missing IPv6 address"));
      default:
        break;
    }
  }
  // Empty text and plain names such as "abc" end here.
  return InvalidHost(AddrError(address, "unable to parse IP"));
}

}  // namespace vantle::url
