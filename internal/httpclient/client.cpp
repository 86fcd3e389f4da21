#include "internal/httpclient/client.h"

#include "internal/httpclient/curl_global.h"
#include "internal/httpclient/redirect_chain.h"
#include "internal/httpclient/transfer_loop.h"
#include "internal/text/quote.h"

namespace vantle::httpclient {

struct Client::Engine {
  std::string error;  // why no request can be sent, when libcurl is not usable
  TransferSettings settings;
  ProxyConfig proxy;
  std::unique_ptr<TransferLoop> loop;  // last: it ends before the settings its transfers use
};

namespace {

ResponseResult Failure(std::string_view url, std::string_view cause) {
  return {std::nullopt, url::ErrorText("Get", url, cause)};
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
    if (engine_->error = InitCurl(); !engine_->error.empty()) return;
    ClientOptions options =
        preset_ ? *preset_ : ClientOptions::FromEnvironment(posix::ProcessGetenv);
    engine_->settings.connect_timeout = options.connect_timeout;
    engine_->settings.tls_handshake_timeout = options.tls_handshake_timeout;
    engine_->settings.handshake_clock = std::move(options.handshake_clock);
    engine_->settings.trust = std::make_shared<TrustStore>(std::move(options.roots));
    engine_->proxy = std::move(options.proxy);
    engine_->loop = std::make_unique<TransferLoop>();
  });
  return *engine_;
}

HopOutcome Client::Send(const Request& request, const url::Url& url,
                        const std::vector<Header>& headers, const ExchangeLog& log) {
  const cancel::SignalPtr& cancel = request.cancel;
  HopOutcome outcome;
  if (url.scheme != "http" && url.scheme != "https") {
    // Checked here: libcurl would guess a scheme for a URL without one.
    outcome.cause = "unsupported protocol scheme " + text::Quote(url.scheme);
    return outcome;
  }
  // libcurl sends header values as they are: a line feed in one would start a new header.
  if (outcome.cause = InvalidHeaderCause(headers); !outcome.cause.empty()) return outcome;
  if (url.host.empty()) {
    outcome.cause = "http: no Host in request URL";
    return outcome;
  }
  if (cancel && cancel->Cancelled()) {
    outcome.cause = kCanceled;
    return outcome;
  }
  Engine& engine = StartEngine();
  if (!engine.error.empty()) {
    outcome.cause = engine.error;
    return outcome;
  }
  std::string proxy = engine.proxy.ProxyFor(url);
  log.Sending(url, proxy);
  auto transfer =
      std::make_shared<Transfer>(engine.settings, Hop{url, headers, std::move(proxy), request.log});
  if (!transfer->setup_error().empty()) {
    outcome.cause = transfer->setup_error();
    return outcome;
  }
  std::future<HopOutcome> result = transfer->Outcome();
  TransferLoop* loop = engine.loop.get();
  loop->Start(transfer);
  cancel::Signal::Registration registration;
  if (cancel) registration = cancel->OnCancel([loop, transfer] { loop->Cancel(transfer); });
  return result.get();
}

ResponseResult Client::Do(const Request& request) {
  const ExchangeLog log(request);
  ResponseResult result = Exchange(request, log);
  if (result.response) {
    log.Answered(*result.response);
  } else {
    log.Failed(result.error);
  }
  return result;
}

ResponseResult Client::Exchange(const Request& request, const ExchangeLog& log) {
  RedirectChain chain(request.url, request.headers);
  url::Url url = request.url;
  std::vector<Header> headers = request.headers;
  while (true) {
    HopOutcome hop = Send(request, url, headers, log);
    if (!hop.response) return Failure(url.Redacted(), hop.cause);
    RedirectStep step = chain.After(url, hop.response->status, hop.location);
    switch (step.kind) {
      case RedirectStep::Kind::kFinal:
        return {std::move(hop.response), ""};
      case RedirectStep::Kind::kFail:
        return Failure(step.error_url, step.cause);
      case RedirectStep::Kind::kFollow:
        log.Following(hop.response->status, step.url);
        url = std::move(step.url);
        headers = std::move(step.headers);
        break;
    }
  }
}

}  // namespace vantle::httpclient
