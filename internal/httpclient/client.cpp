#include "internal/httpclient/client.h"

#include "internal/httpclient/curl_global.h"
#include "internal/httpclient/redirect_chain.h"
#include "internal/httpclient/transfer_loop.h"
#include "internal/text/quote.h"

namespace vantle::httpclient {

struct Client::Engine {
  absl::Status status;  // why no request can be sent, when libcurl is not usable
  TransferSettings settings;
  ProxyConfig proxy;
  std::unique_ptr<TransferLoop> loop;  // last: it ends before the settings its transfers use
};

namespace {

// The failure of a request for `url`, its cause in `Get "URL": cause`.
absl::Status Failure(std::string_view url, const absl::Status& cause) {
  return absl::Status(cause.code(), url::ErrorText("Get", url, std::string(cause.message())));
}

}  // namespace

ClientOptions ClientOptions::FromEnvironment(const posix::Getenv& getenv) {
  ClientOptions options;
  options.proxy = ProxyConfig::FromEnvironment(getenv);
  options.roots = TlsRoots::FromEnvironment(getenv);
  return options;
}

Client::Client() = default;

Client::Client(ClientOptions options) : preset_(std::move(options)) {}

Client::~Client() = default;

Client& Client::Default() {
  static Client* const client = new Client();  // never destroyed: its thread runs until exit
  return *client;
}

Client::Engine& Client::StartEngine() {
  std::call_once(started_, [this] {
    engine_ = std::make_unique<Engine>();
    if (engine_->status = InitCurl(); !engine_->status.ok()) return;
    ClientOptions options =
        preset_ ? *preset_ : ClientOptions::FromEnvironment(posix::ProcessGetenv);
    engine_->settings.connect_timeout = options.connect_timeout;
    engine_->settings.tls_handshake_timeout = options.tls_handshake_timeout;
    engine_->settings.handshake_clock = std::move(options.handshake_clock);
    engine_->settings.trust = std::make_shared<TrustStore>(std::move(options.roots),
                                                           std::move(options.find_trust_sources));
    engine_->proxy = std::move(options.proxy);
    engine_->loop = std::make_unique<TransferLoop>();
  });
  return *engine_;
}

HopOutcome Client::Send(const Request& request, const url::Url& url,
                        const std::vector<Header>& headers, const ExchangeLog& log) {
  const cancel::SignalPtr& cancel = request.cancel;
  if (url.scheme != "http" && url.scheme != "https") {
    // Checked here: libcurl would guess a scheme for a URL without one.
    return absl::InvalidArgumentError("unsupported protocol scheme " + text::Quote(url.scheme));
  }
  // libcurl sends header values as they are: a line feed in one would start a new header.
  if (absl::Status valid = ValidateHeaders(headers); !valid.ok()) return valid;
  if (url.host.empty()) return absl::InvalidArgumentError("http: no Host in request URL");
  if (cancel && cancel->Cancelled()) return absl::CancelledError(kCanceled);
  Engine& engine = StartEngine();
  if (!engine.status.ok()) return engine.status;
  std::string proxy = engine.proxy.ProxyFor(url);
  log.Sending(url, proxy);
  Hop hop{url, headers, request.body_limits, std::move(proxy)};
  // The trusted certificates are awaited here, before the transfer thread gets the transfer: a
  // slow file system holds up only the requests that wait for them, each until it is cancelled.
  if (SpeaksTls(hop)) {
    absl::Status trust = engine.settings.trust->Await(cancel, request.log);
    if (absl::IsCancelled(trust)) return absl::CancelledError(kCanceled);
    if (!trust.ok()) return trust;
  }
  auto transfer = std::make_shared<Transfer>(engine.settings, std::move(hop));
  if (!transfer->setup_status().ok()) return transfer->setup_status();
  std::future<HopOutcome> result = transfer->Outcome();
  TransferLoop* loop = engine.loop.get();
  loop->Start(transfer);
  cancel::Signal::Registration registration;
  if (cancel) registration = cancel->OnCancel([loop, transfer] { loop->Cancel(transfer); });
  return result.get();
}

absl::StatusOr<Response> Client::Do(const Request& request) {
  const ExchangeLog log(request);
  absl::StatusOr<Response> result = Exchange(request, log);
  if (result.ok()) {
    log.Answered(*result);
  } else {
    log.Failed(std::string(result.status().message()));
  }
  return result;
}

// Has no hop limit of its own: the loop ends when a hop fails or the chain answers kFinal or
// kFail.
absl::StatusOr<Response> Client::Exchange(const Request& request, const ExchangeLog& log) {
  // The chain starts from the request's own URL and headers, while `url` and `headers` below
  // change with each hop.
  RedirectChain chain(request.url, request.headers);
  url::Url url = request.url;
  std::vector<Header> headers = request.headers;
  while (true) {
    HopOutcome hop = Send(request, url, headers, log);
    // Names the hop that failed, which after a redirect is not the URL the caller asked for.
    if (!hop.ok()) return Failure(url.Redacted(), hop.status());
    RedirectStep step = chain.After(url, hop->response.status, hop->location);
    switch (step.kind) {
      case RedirectStep::Kind::kFinal:
        return std::move(hop->response);
      case RedirectStep::Kind::kFail:
        return Failure(step.error_url, absl::UnavailableError(step.cause));
      case RedirectStep::Kind::kFollow:
        // Logged before the next line moves step.url away.
        log.Following(hop->response.status, step.url);
        url = std::move(step.url);
        headers = std::move(step.headers);
        break;
    }
  }
}

}  // namespace vantle::httpclient
