/*
 * Turns the proxy settings into URLs once, at construction, then chooses for each request between
 * a proxy and a direct connection. An empty string means "direct" from parsing through to the
 * result, so a missing setting needs no separate flag.
 */
#include "internal/httpclient/proxy_config.h"

#include "internal/httpclient/host_name.h"

namespace vantle::httpclient {
namespace {

bool IsProxyScheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "socks5";
}

// A proxy setting as a URL for libcurl. A text without a usable scheme ("proxy:3128") is taken as
// an http proxy; SOCKS5 proxies resolve host names themselves, which libcurl calls socks5h.
std::string ParseProxy(std::string_view text) {
  if (text.empty()) return "";
  absl::StatusOr<url::Url> parsed = url::Parse(text);
  if (!parsed.ok() || !IsProxyScheme(parsed->scheme)) {
    absl::StatusOr<url::Url> with_scheme = url::Parse("http://" + std::string(text));
    if (with_scheme.ok()) return with_scheme->String();
  }
  if (!parsed.ok()) return "";
  url::Url proxy = *std::move(parsed);
  if (proxy.scheme == "socks5") proxy.scheme = "socks5h";
  return proxy.String();
}

}  // namespace

ProxyConfig::ProxyConfig(std::string_view http_proxy, std::string_view https_proxy,
                         std::string_view no_proxy)
    : http_proxy_(ParseProxy(http_proxy)),
      https_proxy_(ParseProxy(https_proxy)),
      no_proxy_(NoProxy::Parse(no_proxy)) {}

ProxyConfig ProxyConfig::FromEnvironment(const posix::Getenv& getenv) {
  return ProxyConfig(posix::FirstSet(getenv, {"HTTP_PROXY", "http_proxy"}),
                     posix::FirstSet(getenv, {"HTTPS_PROXY", "https_proxy"}),
                     posix::FirstSet(getenv, {"NO_PROXY", "no_proxy"}));
}

std::string ProxyConfig::ProxyFor(const url::Url& target) const {
  const std::string& proxy = target.scheme == "https" ? https_proxy_ : http_proxy_;
  if (proxy.empty()) return "";
  std::string host = LowerHostname(target);
  if (host == "localhost") return "";
  if (IpAddress ip; IpAddress::Parse(host, ip) && ip.IsLoopback()) return "";
  std::string port = target.Port();
  if (port.empty()) port = target.scheme == "https" ? "443" : "80";
  return no_proxy_.Bypasses(host, port) ? "" : proxy;
}

std::string ProxyWithoutCredentials(std::string_view proxy) {
  absl::StatusOr<url::Url> parsed = url::Parse(proxy);
  // The text itself is not returned, as it could still hold a password.
  if (!parsed.ok()) return "";
  parsed->username.reset();
  parsed->password.reset();
  return parsed->String();
}

}  // namespace vantle::httpclient
