/*
 * Lowercases by a plain A-Z range test, so the locale has no say and non-ASCII bytes stay
 * unchanged.
 */
#include "internal/httpclient/host_name.h"

namespace vantle::httpclient {

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string LowerHostname(const url::Url& u) { return AsciiLower(u.Hostname()); }

}  // namespace vantle::httpclient
