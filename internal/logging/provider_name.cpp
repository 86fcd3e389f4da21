/*
 * Checks a provider address and derives the logger's module name and level variable from its last
 * segment. AddressError splits the address at the slashes and tests host, namespace and type in
 * that order, so the first bad part is the one reported. An empty error text means valid
 * throughout, and NameProviderLogger takes the type apart only after that.
 */
#include "internal/logging/provider_name.h"

#include <cctype>
#include <vector>

#include "internal/text/quote.h"

namespace vantle::logging {
namespace {

bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Empty parts are kept: "a//b" gives "a", "" and "b", and an empty text gives one empty part, so
// the callers' checks see and refuse them. The views point into `text`, which must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t end = text.find(separator, start);
    // At the last part `end` is npos, and substr cuts the oversized count down to what is left.
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Letters, digits and dashes, neither first nor last.
bool IsLabel(std::string_view text) {
  if (text.empty() || !IsAlnum(text.front()) || !IsAlnum(text.back())) return false;
  for (char c : text) {
    if (!IsAlnum(c) && c != '-') return false;
  }
  return true;
}

// Why a namespace or type segment is invalid; the empty text when it is valid.
std::string PartError(std::string_view part) {
  if (part.empty()) return "must have at least one character";
  if (part.find('.') != std::string_view::npos) return "dots are not allowed";
  // This needs its own test, because IsLabel accepts "a--b". Dots would fail IsLabel too, but
  // testing them earlier gives the more exact reason.
  if (part.find("--") != std::string_view::npos) return "cannot use multiple consecutive dashes";
  if (!IsLabel(part)) {
    return "must contain only letters, digits, and dashes, and may not use leading or trailing "
           "dashes";
  }
  return "";
}

// Dot-separated labels of at most 63 characters, optionally followed by ":port".
bool IsValidHost(std::string_view host) {
  // The port is cut off before the labels are checked, since IsLabel refuses a colon. For "a:1:2"
  // the port is "2" and the remaining "a:1" then fails as a label.
  if (const size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    const std::string_view port = host.substr(colon + 1);
    if (port.empty() || port.size() > 5) return false;
    for (char c : port) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    host = host.substr(0, colon);
  }
  for (std::string_view label : Split(host, '.')) {
    if (label.size() > 63 || !IsLabel(label)) return false;
  }
  return true;
}

std::string AddressError(std::string_view address) {
  const std::vector<std::string_view> parts = Split(address, '/');
  if (parts.size() != 3) return "source address must have three parts";
  if (!IsValidHost(parts[0])) return "invalid provider source hostname " + text::Quote(parts[0]);
  if (std::string why = PartError(parts[1]); !why.empty()) {
    return "invalid provider namespace " + text::Quote(parts[1]) + ": " + why;
  }
  if (std::string why = PartError(parts[2]); !why.empty()) {
    return "invalid provider type " + text::Quote(parts[2]) + ": " + why;
  }
  return "";
}

}  // namespace

ProviderLoggerName NameProviderLogger(std::string_view address) {
  ProviderLoggerName name;
  name.error = AddressError(address);
  if (!name.error.empty()) {
    name.module = "provider";
    return name;
  }
  // The address has passed AddressError, so a slash exists and the type after it is not empty.
  std::string type(address.substr(address.rfind('/') + 1));
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  name.level_variable = "TF_LOG_PROVIDER_";
  // The type "My-Cloud" gives the module "my-cloud" and the variable TF_LOG_PROVIDER_MY_CLOUD.
  for (char c : type) {
    name.level_variable +=
        c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  name.module = std::move(type);
  return name;
}

}  // namespace vantle::logging
