// Which proxy, if any, a request goes through: HTTPS_PROXY for https URLs, HTTP_PROXY for http
// URLs (or their lower-case forms), with the exceptions of NO_PROXY; localhost and loopback
// addresses always go direct. Immutable once made: safe to share between threads.
#pragma once

#include <string>
#include <string_view>

#include "internal/httpclient/no_proxy.h"
#include "internal/posix/environment.h"
#include "internal/url/url.h"

namespace vantle::httpclient {

class ProxyConfig {
 public:
  // No proxy for any request.
  ProxyConfig() = default;
  // From the three settings' texts; a proxy text that does not parse as a URL means no proxy.
  ProxyConfig(std::string_view http_proxy, std::string_view https_proxy, std::string_view no_proxy);
  // From HTTP_PROXY/http_proxy, HTTPS_PROXY/https_proxy and NO_PROXY/no_proxy.
  static ProxyConfig FromEnvironment(const posix::Getenv& getenv);

  // The proxy URL a request to `target` goes through, in the form libcurl takes; "" for none.
  std::string ProxyFor(const url::Url& target) const;

 private:
  std::string http_proxy_;
  std::string https_proxy_;
  NoProxy no_proxy_;
};

// A proxy URL as log lines and errors show it: without its user information.
std::string ProxyWithoutCredentials(std::string_view proxy);

}  // namespace vantle::httpclient
