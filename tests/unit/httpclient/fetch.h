// What the data source does with the client, for the client's tests: build a GET request, add the
// bearer token, send it (its lines going to `log`, when given).
#pragma once

#include <optional>
#include <string>

#include "internal/cancel/signal.h"
#include "internal/httpclient/client.h"

namespace vantle::httpclient {

inline absl::StatusOr<Response> Fetch(Client& client, const std::string& url,
                                      const std::string& token, cancel::SignalPtr signal = nullptr,
                                      std::optional<logging::Logger> log = std::nullopt) {
  absl::StatusOr<Request> request = NewGetRequest(url, std::move(signal));
  if (!request.ok()) return request.status();
  request->headers.push_back({"Authorization", "Bearer " + token});
  request->log = std::move(log);
  return client.Do(*request);
}

}  // namespace vantle::httpclient
