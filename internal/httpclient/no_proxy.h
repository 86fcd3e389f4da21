// The exceptions of NO_PROXY: which hosts a request reaches directly although a proxy is set.
// Entries are host names (matching themselves and their subdomains, ".name" only subdomains,
// "*.name" like ".name"), IP addresses, CIDR ranges, any of the first three with ":port", and "*"
// for every host. Immutable once parsed: safe to share between threads.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantle::httpclient {

// An IPv4 or IPv6 address; an IPv4-mapped IPv6 address counts as the IPv4 address.
struct IpAddress {
  bool v4 = false;
  std::array<uint8_t, 16> bytes{};  // the first 4 bytes for IPv4

  bool operator==(const IpAddress&) const = default;
  // Parses dotted IPv4 (no leading zeros) or IPv6 text without brackets or zone.
  static bool Parse(std::string_view text, IpAddress& out);
  bool IsLoopback() const;
};

class NoProxy {
 public:
  NoProxy() = default;
  // Parses a comma-separated NO_PROXY value; malformed entries are skipped.
  static NoProxy Parse(std::string_view list);

  // Whether a request to `host` (lower case, no brackets) on `port` (digits) goes direct.
  bool Bypasses(std::string_view host, std::string_view port) const;

 private:
  struct IpEntry {
    IpAddress ip;
    std::string port;  // "" for any port
  };
  struct CidrEntry {
    IpAddress network;
    int prefix_bits = 0;
  };
  struct DomainEntry {
    std::string suffix;       // always begins with "."
    std::string port;         // "" for any port
    bool match_host = false;  // the entry was written without a leading ".": the name itself too
  };

  void AddEntry(std::string_view entry);

  bool everything_ = false;
  std::vector<IpEntry> ips_;
  std::vector<CidrEntry> cidrs_;
  std::vector<DomainEntry> domains_;
};

}  // namespace vantle::httpclient
