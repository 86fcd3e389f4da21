// The HTTP client's DEBUG lines, written to the logger a request carries (none: no lines): each
// request before it is sent, each redirect followed, the outcome of an exchange, and where the
// trusted certificates came from. The level is checked before any field is made, so lines that
// are off cost one look at it. No line shows a credential the request sends: where a URL or a
// cause holds one, "***" stands in its place; nor a proxy's user information. ExchangeLog belongs
// to one Do call; LogTrustSources is safe from any thread.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "internal/httpclient/request.h"
#include "internal/httpclient/response.h"
#include "internal/httpclient/trust_sources.h"
#include "internal/logging/logger.h"
#include "internal/url/url.h"

namespace vantle::httpclient {

class ExchangeLog {
 public:
  // Starts the exchange's clock. REQUIRES: `request` outlives this.
  explicit ExchangeLog(const Request& request);

  // A request of the chain, about to be sent through `proxy` (libcurl's form; "" for none).
  void Sending(const url::Url& url, std::string_view proxy) const;
  // A redirect with `status` that is followed to `next`.
  void Following(long status, const url::Url& next) const;
  // The final answer.
  void Answered(const Response& response) const;
  // The exchange's failure, `Get "URL": cause`.
  void Failed(std::string_view error) const;

 private:
  // The request's logger when its DEBUG lines are on; null otherwise.
  const logging::Logger* Debug() const;
  // `text` with the credentials of the request's headers starred out.
  std::string WithoutCredentials(std::string text) const;
  int64_t ElapsedMs() const;

  const Request& request_;
  const std::chrono::steady_clock::time_point start_;
};

// Where the trusted certificates were looked for: one line for each location passed over, then
// one saying which bundle and directories are used.
void LogTrustSources(const logging::Logger& logger, const TrustSources& sources);

}  // namespace vantle::httpclient
