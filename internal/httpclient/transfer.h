// One HTTP request and its answer as a libcurl easy transfer: the options every request gets, the
// header and body callbacks, and the outcome once the transfer ends. Made on the caller's thread;
// from Start on, only the transfer loop's thread touches it until the outcome is delivered.
#pragma once

#include <absl/status/status.h>
#include <absl/status/statusor.h>
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/httpclient/request.h"
#include "internal/httpclient/response.h"
#include "internal/httpclient/trust_store.h"
#include "internal/url/url.h"

namespace vantle::httpclient {

// Reads the time that TLS handshakes are timed by: the steady clock, or a clock a test moves.
using HandshakeClock = std::function<std::chrono::steady_clock::time_point()>;

// Client-wide settings every transfer gets. Immutable once made (the trust store loads itself).
struct TransferSettings {
  std::chrono::milliseconds connect_timeout{30000};
  std::chrono::milliseconds tls_handshake_timeout{10000};
  HandshakeClock handshake_clock = std::chrono::steady_clock::now;
  std::shared_ptr<TrustStore> trust;
};

// One request of a redirect chain, as it goes on the wire.
struct Hop {
  url::Url url;
  std::vector<Header> headers;
  BodyLimits body_limits;
  std::string proxy;  // "" for none
};

// Whether the hop speaks TLS, to the origin or to an HTTPS proxy, and so needs the trust store.
bool SpeaksTls(const Hop& hop);

// The answer a transfer ended with once the final header block arrived (the body possibly cut
// short).
struct HopAnswer {
  Response response;
  std::optional<std::string> location;  // the first Location header of the response
};

// How a transfer ended: its answer, or a status whose message is the cause of the failure.
using HopOutcome = absl::StatusOr<HopAnswer>;

// Causes of the client's own.
inline constexpr const char* kCanceled = "context canceled";
inline constexpr const char* kHandshakeTimeout = "net/http: TLS handshake timeout";
inline constexpr const char* kClientClosed = "http: client closed";
inline constexpr const char* kAnswerTooLarge = "the answer is too large for the memory available";
inline constexpr const char* kNoMemory = "not enough memory to go on with the request";

class Transfer {
 public:
  using Clock = std::chrono::steady_clock;

  Transfer(const TransferSettings& settings, Hop hop);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // OK when the easy handle is ready to start, else an Internal status that says why it is not.
  const absl::Status& setup_status() const { return setup_status_; }
  CURL* easy() const { return easy_; }
  std::future<HopOutcome> Outcome() { return outcome_.get_future(); }

  // Any thread: asks the loop to end this transfer as cancelled. Allocates nothing, so that it may
  // run where nothing may be thrown (a gRPC reactor's OnCancel).
  void RequestCancel() { cancel_requested_ = true; }
  bool cancel_requested() const { return cancel_requested_; }

  // Loop thread: how much longer the TLS handshake of this transfer may take (zero or less: none),
  // if one is under way.
  std::optional<Clock::duration> HandshakeTimeLeft() const;
  // Loop thread, once each transfer: ends it with libcurl's result code ...
  void Finish(CURLcode code) noexcept;
  // ... or with a failure of the client's own (kCanceled and the like). Either way, once the final
  // header block has arrived the outcome is the response with the body received so far, unless
  // the answer did not fit in memory (kAnswerTooLarge) or grew past its ceiling. Neither throws:
  // where even the outcome's message cannot be had, the outcome is kNoMemory, made in advance.
  void Abort(absl::StatusCode code, std::string_view cause) noexcept;

 private:
  void Setup(const TransferSettings& settings);
  void SetTrust();
  template <typename T>
  void Set(CURLoption option, T value);
  std::string FailureCause(CURLcode code) const;
  // Whether the transfer failed on its way to or through the proxy, before the origin was reached.
  bool FailedAtProxy(CURLcode code) const;
  // Sizes the body buffer from the Content-Length, when the server sent one.
  void ReserveBody();
  // Inside a callback, when what arrived cannot be held: frees the body and returns what tells
  // libcurl to end the transfer (which closes its connection, or over HTTP/2 resets its stream).
  size_t GiveUpForMemory();
  // Takes what the hop's limits allow of `data` into the body; false (past_ceiling_) when the body
  // reached its ceiling before the end of `data`.
  bool TakeBody(std::string_view data);
  // The outcome of the transfer, ended by a failure with `code` and `cause`.
  HopOutcome OutcomeAfter(absl::StatusCode code, std::string_view cause);

  // libcurl's callbacks. Nothing may be thrown through libcurl, so each one catches what its work
  // can throw (only allocation failures) and ends the transfer instead.
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static int OnDebug(CURL* easy, curl_infotype type, char* data, size_t size, void* self);
  static int OnPrerequest(void* self, char* conn_primary_ip, char* conn_local_ip,
                          int conn_primary_port, int conn_local_port);
  static CURLcode OnSslContext(CURL* easy, void* ssl_context, void* self);

  Hop hop_;
  TrustStore* trust_ = nullptr;  // the client's; null when no TLS is spoken
  CURL* easy_ = nullptr;
  curl_slist* headers_ = nullptr;
  curl_slist* proxy_headers_ = nullptr;
  absl::Status setup_status_;
  char error_buffer_[CURL_ERROR_SIZE] = {};
  std::promise<HopOutcome> outcome_;
  const absl::Status no_memory_;  // the outcome when no other can be made
  std::chrono::milliseconds handshake_timeout_;
  HandshakeClock handshake_clock_;
  std::atomic<bool> cancel_requested_{false};

  // Loop-thread state, filled by the callbacks.
  long status_ = 0;
  std::string protocol_;
  std::optional<std::string> location_;
  bool headers_done_ = false;  // the final (non-1xx) header block has ended
  bool discard_body_ = false;  // a redirect that will be followed: its body is not needed
  size_t discarded_ = 0;
  std::string body_;
  size_t body_received_ = 0;   // of the final answer, decoded, whether kept or not
  size_t body_left_out_ = 0;   // of an excerpt: received past its end
  bool past_ceiling_ = false;  // the final answer's body grew past BodyLimits::max_bytes
  std::optional<Clock::time_point> handshake_started_;
  bool request_ready_ = false;      // connected (TLS included); nothing about the handshake matters
  bool plain_http_answer_ = false;  // a TLS handshake got "HTTP/" where a TLS record belongs
  bool out_of_memory_ = false;      // the answer did not fit: the outcome is kAnswerTooLarge
};

}  // namespace vantle::httpclient
