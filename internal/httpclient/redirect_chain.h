// The redirect rules of one request chain: which answers are followed, the next request's URL and
// headers, and when the chain fails. At most 10 requests per chain; Authorization (and the other
// credential headers) stays only while the chain is on the first host or its subdomains and has
// not gone from https to http. Not thread-safe: one chain belongs to one Do call.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "internal/httpclient/request.h"
#include "internal/url/url.h"

namespace vantle::httpclient {

// Whether an answer with this status is followed when it carries a Location.
bool IsRedirectStatus(long status);

// What to do after the answer to the latest request of a chain.
struct RedirectStep {
  enum class Kind { kFinal, kFollow, kFail };
  Kind kind = Kind::kFinal;
  url::Url url;                 // kFollow: the next request's URL
  std::vector<Header> headers;  // kFollow: the next request's headers
  std::string error_url;        // kFail: the URL the error names
  std::string cause;            // kFail: why
};

class RedirectChain {
 public:
  static constexpr int kMaxRequests = 10;

  RedirectChain(url::Url first_url, std::vector<Header> first_headers);

  // Judges the answer `status` (with its Location header, if any) to the request for `current`,
  // the latest of the chain.
  RedirectStep After(const url::Url& current, long status,
                     const std::optional<std::string>& location);

 private:
  std::vector<Header> NextHeaders(const url::Url& current, const url::Url& next);

  url::Url first_url_;
  std::vector<Header> first_headers_;
  int requests_ = 1;
  bool credentials_dropped_ = false;  // once dropped, never sent again in this chain
};

}  // namespace vantle::httpclient
