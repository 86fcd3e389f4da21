/*
 * Parses a comma-separated list of proxy exceptions and tests hosts against it. AddEntry sorts
 * each entry into one of three lists (networks, single addresses, domain suffixes) or sets
 * everything_, and Bypasses tries them in turn. IpAddress::Parse reads both the entries and the
 * host, so different spellings of one address compare equal.
 */
#include "internal/httpclient/no_proxy.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "internal/httpclient/host_name.h"

namespace vantle::httpclient {
namespace {

// The casts matter: isspace is undefined for negative char values.
std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// "host:port" or "[v6]:port" split at the last colon; false when there is no port part or the
// colons and brackets do not fit that shape.
bool SplitHostPort(std::string_view text, std::string_view& host, std::string_view& port) {
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  size_t host_begin = 0;
  if (text.front() == '[') {
    size_t close = text.find(']');
    // The colon must directly follow the bracket. In "[::1]" the last colon lies inside, so there
    // is no port.
    if (close == std::string_view::npos || close + 1 != colon) return false;
    host = text.substr(1, close - 1);
    host_begin = close + 1;
  } else {
    host = text.substr(0, colon);
    // A second colon without brackets means a bare IPv6 address, not a host and port.
    if (host.find(':') != std::string_view::npos) return false;
  }
  if (text.find('[', host_begin == 0 ? 0 : 1) != std::string_view::npos) return false;
  if (text.find(']', host_begin) != std::string_view::npos) return false;
  port = text.substr(colon + 1);
  return true;
}

// A CIDR prefix length: decimal digits without a leading zero, at most `max`.
bool ParsePrefixBits(std::string_view text, int max, int& bits) {
  // Three digits at most also keep the sum below far from overflow.
  if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0')) return false;
  bits = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    bits = bits * 10 + (c - '0');
  }
  return bits <= max;
}

bool InNetwork(const IpAddress& ip, const IpAddress& network, int prefix_bits) {
  if (ip.v4 != network.v4) return false;
  // Whole bytes are compared first, then the leftover bits: a /20 compares two bytes, then the top
  // 4 bits of the third under mask 0xF0. Both sides are masked, so host bits set in the entry do
  // no harm.
  for (int i = 0; i < prefix_bits / 8; ++i) {
    if (ip.bytes[i] != network.bytes[i]) return false;
  }
  int rest = prefix_bits % 8;
  if (rest == 0) return true;
  auto mask = static_cast<uint8_t>(0xFF << (8 - rest));
  return (ip.bytes[prefix_bits / 8] & mask) == (network.bytes[prefix_bits / 8] & mask);
}

}  // namespace

bool IpAddress::Parse(std::string_view text, IpAddress& out) {
  if (text.empty() || text.size() > 45) return false;
  std::string s(text);
  // Clears what an earlier parse left, as the bytes behind an IPv4 address must be zero for
  // equality.
  out = IpAddress{};
  if (inet_pton(AF_INET, s.c_str(), out.bytes.data()) == 1) {
    out.v4 = true;
    return true;
  }
  if (inet_pton(AF_INET6, s.c_str(), out.bytes.data()) != 1) return false;
  static constexpr uint8_t kV4MappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::memcmp(out.bytes.data(), kV4MappedPrefix, 12) == 0) {
    std::memmove(out.bytes.data(), out.bytes.data() + 12, 4);
    std::fill(out.bytes.begin() + 4, out.bytes.end(), 0);
    out.v4 = true;
  }
  return true;
}

bool IpAddress::IsLoopback() const {
  if (v4) return bytes[0] == 127;
  static constexpr std::array<uint8_t, 16> kV6Loopback = {0, 0, 0, 0, 0, 0, 0, 0,
                                                          0, 0, 0, 0, 0, 0, 0, 1};
  return bytes == kV6Loopback;
}

NoProxy NoProxy::Parse(std::string_view list) {
  NoProxy result;
  // Once "*" has been seen, further entries cannot change the answer.
  while (!list.empty() && !result.everything_) {
    size_t comma = list.find(',');
    result.AddEntry(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  return result;
}

void NoProxy::AddEntry(std::string_view raw) {
  std::string entry = AsciiLower(TrimSpace(raw));
  if (entry.empty()) return;
  if (entry == "*") {
    everything_ = true;
    return;
  }
  if (size_t slash = entry.find('/'); slash != std::string::npos) {
    CidrEntry cidr;
    std::string_view address = std::string_view(entry).substr(0, slash);
    bool v6_text = address.find(':') != std::string_view::npos;
    if (IpAddress::Parse(address, cidr.network) && cidr.network.v4 != v6_text &&
        ParsePrefixBits(std::string_view(entry).substr(slash + 1), v6_text ? 128 : 32,
                        cidr.prefix_bits)) {
      cidrs_.push_back(cidr);
      return;
    }
  }
  std::string_view host = entry;
  std::string_view port;
  if (SplitHostPort(entry, host, port)) {
    if (host.empty()) return;
  } else {
    // SplitHostPort may have written `host` before it failed: "::1" leaves ":" there.
    host = entry;
    port = {};
  }
  // Strips the brackets of an IPv6 address written without a port.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (IpEntry ip{{}, std::string(port)}; IpAddress::Parse(host, ip.ip)) {
    ips_.push_back(ip);
    return;
  }
  if (host.empty()) return;
  // "example.com" is stored as ".example.com" and matches the host itself and its subdomains;
  // "*.example.com" and ".example.com" give the same suffix but match subdomains only.
  if (host.starts_with("*.")) host.remove_prefix(1);
  bool match_host = host.front() != '.';
  std::string suffix = match_host ? "." : "";
  suffix.append(host);
  domains_.push_back({std::move(suffix), std::string(port), match_host});
}

// Names are compared exactly against lowercased entries, so `host` must already be in lower case.
bool NoProxy::Bypasses(std::string_view host, std::string_view port) const {
  if (everything_) return true;
  IpAddress ip;
  if (IpAddress::Parse(host, ip)) {
    for (const IpEntry& entry : ips_) {
      // An entry without a port covers every port.
      if (entry.ip == ip && (entry.port.empty() || entry.port == port)) return true;
    }
    for (const CidrEntry& entry : cidrs_) {
      if (InNetwork(ip, entry.network, entry.prefix_bits)) return true;
    }
  }
  for (const DomainEntry& entry : domains_) {
    // The suffix's leading dot keeps "example.com" from matching "badexample.com"; the second test
    // drops it to compare the bare name.
    bool matches = host.ends_with(entry.suffix) ||
                   (entry.match_host && host == std::string_view(entry.suffix).substr(1));
    if (matches && (entry.port.empty() || entry.port == port)) return true;
  }
  return false;
}

}  // namespace vantle::httpclient
