#include "internal/httpclient/redirect_chain.h"

#include <strings.h>

#include "internal/httpclient/host_name.h"
#include "internal/text/quote.h"

namespace vantle::httpclient {
namespace {

bool IsCredentialHeader(const std::string& name) {
  for (const char* credential : {"Authorization", "Www-Authenticate", "Cookie", "Cookie2"}) {
    if (strcasecmp(name.c_str(), credential) == 0) return true;
  }
  return false;
}

// Whether `sub` is `parent` or a name below it. An IPv6 address or a zone is never a subdomain.
bool IsDomainOrSubdomain(const std::string& sub, const std::string& parent) {
  if (sub == parent) return true;
  if (sub.find_first_of(":%") != std::string::npos) return false;
  return sub.size() > parent.size() && sub.ends_with(parent) &&
         sub[sub.size() - parent.size() - 1] == '.';
}

// The Referer for a request that follows one for `previous`: its URL without user information and
// fragment, none at all from https to http.
std::string RefererFor(const url::Url& previous, const url::Url& next) {
  if (previous.scheme == "https" && next.scheme == "http") return "";
  url::Url referer = previous;
  referer.username.reset();
  referer.password.reset();
  referer.fragment.clear();
  referer.raw_fragment.clear();
  return referer.String();
}

}  // namespace

bool IsRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

RedirectChain::RedirectChain(url::Url first_url, std::vector<Header> first_headers)
    : first_url_(std::move(first_url)), first_headers_(std::move(first_headers)) {}

RedirectStep RedirectChain::After(const url::Url& current, long status,
                                  const std::optional<std::string>& location) {
  RedirectStep step;
  if (!IsRedirectStatus(status) || !location || location->empty()) return step;
  absl::StatusOr<url::Url> next = url::ResolveReference(current, *location);
  if (!next.ok()) {
    step.kind = RedirectStep::Kind::kFail;
    step.error_url = current.Redacted();
    step.cause = "failed to parse Location header " + text::Quote(*location) + ": " +
                 std::string(next.status().message());
    return step;
  }
  if (requests_ >= kMaxRequests) {
    step.kind = RedirectStep::Kind::kFail;
    step.error_url = *location;
    step.cause = "stopped after 10 redirects";
    return step;
  }
  ++requests_;
  step.kind = RedirectStep::Kind::kFollow;
  step.headers = NextHeaders(current, *next);
  step.url = *std::move(next);
  return step;
}

std::vector<Header> RedirectChain::NextHeaders(const url::Url& current, const url::Url& next) {
  // Credentials never leave the first host's domain, nor travel in clear text after a server
  // turned an https request into an http one.
  if (!IsDomainOrSubdomain(LowerHostname(next), LowerHostname(first_url_)) ||
      (current.scheme == "https" && next.scheme == "http")) {
    credentials_dropped_ = true;
  }
  std::vector<Header> headers;
  for (const Header& header : first_headers_) {
    if (strcasecmp(header.name.c_str(), "Referer") == 0) continue;
    if (credentials_dropped_ && IsCredentialHeader(header.name)) continue;
    headers.push_back(header);
  }
  if (std::string referer = RefererFor(current, next); !referer.empty()) {
    headers.push_back({"Referer", std::move(referer)});
  }
  return headers;
}

}  // namespace vantle::httpclient
