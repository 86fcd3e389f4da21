/*
 * Turns the events of one exchange, and the outcome of a search for trusted certificates, into
 * structured debug lines. Each ExchangeLog event method asks Debug() for a logger, returns when it
 * gets null, and otherwise gathers its fields and logs once. Durations count from the object's
 * construction, so they span the redirects it logs.
 */
#include "internal/httpclient/client_log.h"

#include <strings.h>

#include <vector>

#include "internal/httpclient/proxy_config.h"
#include "internal/text/redact.h"

namespace vantle::httpclient {
namespace {

using logging::Field;
using logging::Level;

bool IsAuthorization(const std::string& name) {
  return strcasecmp(name.c_str(), "Authorization") == 0 ||
         strcasecmp(name.c_str(), "Proxy-Authorization") == 0;
}

// The credential of an Authorization value: what follows the scheme ("Bearer <token>"), or the
// whole value when it names none.
std::string_view Credential(std::string_view value) {
  // Cuts at the first blank only: "Bearer abc" gives "abc", so the scheme stays readable in the
  // starred text.
  size_t blank = value.find(' ');
  return blank == std::string_view::npos ? value : value.substr(blank + 1);
}

std::string Joined(const std::vector<std::string>& paths) {
  std::string joined;
  for (const std::string& path : paths) joined += (joined.empty() ? "" : ":") + path;
  return joined;
}

}  // namespace

ExchangeLog::ExchangeLog(const Request& request)
    : request_(request), start_(std::chrono::steady_clock::now()) {}

const logging::Logger* ExchangeLog::Debug() const {
  // Points into the request's own optional, so the result is valid only while the request keeps
  // its logger.
  return request_.log && request_.log->Enabled(Level::kDebug) ? &*request_.log : nullptr;
}

std::string ExchangeLog::WithoutCredentials(std::string text) const {
  for (const Header& header : request_.headers) {
    // These are the headers the log was built with, so a credential is still looked for after a
    // redirect has dropped it from the hop's headers.
    if (IsAuthorization(header.name))
      text = text::Redact(std::move(text), Credential(header.value));
  }
  return text;
}

int64_t ExchangeLog::ElapsedMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start_)
      .count();
}

void ExchangeLog::Sending(const url::Url& url, std::string_view proxy) const {
  const logging::Logger* log = Debug();
  if (log == nullptr) return;
  std::vector<Field> fields = {{"http_method", "GET"},
                               {"http_url", WithoutCredentials(url.Redacted())}};
  if (!proxy.empty()) fields.emplace_back("http_proxy", ProxyWithoutCredentials(proxy));
  log->Log(Level::kDebug, "Sending HTTP request", fields);
}

void ExchangeLog::Following(long status, const url::Url& next) const {
  const logging::Logger* log = Debug();
  if (log == nullptr) return;
  log->Log(Level::kDebug, "Following HTTP redirect",
           {{"http_location", WithoutCredentials(next.Redacted())}, {"http_status", status}});
}

void ExchangeLog::Answered(const Response& response) const {
  const logging::Logger* log = Debug();
  if (log == nullptr) return;
  // Held and left-out bytes add up to the bytes received: under the default limits a 70000-byte
  // error body logs 65536 + 4464 = 70000.
  log->Log(Level::kDebug, "Received HTTP response",
           {{"http_body_bytes", response.body.size() + response.body_left_out},
            {"http_duration_ms", ElapsedMs()},
            {"http_protocol", response.protocol},
            {"http_status", response.status}});
}

void ExchangeLog::Failed(std::string_view error) const {
  const logging::Logger* log = Debug();
  if (log == nullptr) return;
  // RedirectChain's causes can quote a Location header as the server sent it, so the whole text is
  // searched.
  log->Log(Level::kDebug, "HTTP request failed",
           {{"error", WithoutCredentials(std::string(error))}, {"http_duration_ms", ElapsedMs()}});
}

void LogTrustSources(const logging::Logger& logger, const TrustSources& sources) {
  if (!logger.Enabled(Level::kDebug)) return;
  for (const PassedOver& passed : sources.passed_over) {
    std::vector<Field> fields = {{"ca_path", passed.path}, {"error", passed.reason}};
    if (!passed.variable.empty()) fields.emplace_back("named_by", passed.variable);
    logger.Log(Level::kDebug, "Passing over a CA location", fields);
  }
  // Directory certificates are what remains of the total: 140 with 137 from the bundle leaves 3.
  // The bundle's count must not exceed the total, or the unsigned difference wraps.
  std::vector<Field> fields = {
      {"ca_file_certificates", sources.bundle_certificates},
      {"ca_dir_certificates", sources.ders.size() - sources.bundle_certificates}};
  if (!sources.bundle.empty()) fields.emplace_back("ca_file", sources.bundle);
  if (!sources.dirs.empty()) fields.emplace_back("ca_dirs", Joined(sources.dirs));
  // HashedDirectories reads such directories on demand, so they are listed without a count.
  if (!sources.hashed_dirs.empty())
    fields.emplace_back("ca_hashed_dirs", Joined(sources.hashed_dirs));
  logger.Log(Level::kDebug, "Using CA certificates", fields);
}

}  // namespace vantle::httpclient
