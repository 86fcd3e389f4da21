// What the data source does with the client, for the client's tests: build a GET request, add the
// bearer token, send it.
#pragma once

#include <string>

#include "internal/cancel/signal.h"
#include "internal/httpclient/client.h"

namespace vantle::httpclient {

inline ResponseResult Fetch(Client& client, const std::string& url, const std::string& token,
                            cancel::SignalPtr signal = nullptr) {
  RequestResult built = NewGetRequest(url, std::move(signal));
  if (!built.request) return {std::nullopt, built.error};
  built.request->headers.push_back({"Authorization", "Bearer " + token});
  return client.Do(*built.request);
}

}  // namespace vantle::httpclient
