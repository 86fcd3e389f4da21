#include "internal/httpclient/transfer.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "internal/httpclient/proxy_config.h"
#include "internal/httpclient/redirect_chain.h"

namespace vantle::httpclient {
namespace {

constexpr long kKeepAliveSeconds = 30;
constexpr long kIdleConnectionSeconds = 90;
constexpr long kReceiveBufferBytes = 128 << 10;
// A redirect's body is read this far so that a small one leaves its connection reusable; past it
// the connection is given up instead.
constexpr size_t kRedirectBodySlurp = 2 << 10;
constexpr size_t kMaxBodyReserve = 64 << 20;
// The limit on a response's header block, built into libcurl (scripts/build-curl.sh).
constexpr size_t kMaxHeaderBlockBytes = 10 << 20;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

std::string_view TrimLine(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) {
    s.remove_suffix(1);
  }
  return s;
}

// "HTTP/1.1 200 OK" -> 200 and "HTTP/1.1"; "HTTP/2 200" -> 200 and "HTTP/2.0".
bool ParseStatusLine(std::string_view line, long& status, std::string& protocol) {
  size_t space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4) return false;
  std::string_view version = line.substr(0, space);
  status = 0;
  for (char c : line.substr(space + 1, 3)) {
    if (c < '0' || c > '9') return false;
    status = status * 10 + (c - '0');
  }
  protocol = version == "HTTP/2" ? "HTTP/2.0" : std::string(version);
  return true;
}

// The URL libcurl connects to: scheme and authority only, the request target is set apart. A zone
// in an IPv6 literal is written escaped, as libcurl expects.
std::string ConnectionUrl(const url::Url& u) {
  std::string host;
  for (char c : u.host) host += c == '%' ? std::string("%25") : std::string(1, c);
  return u.scheme + "://" + host + "/";
}

bool IsPlainHostHeader(std::string_view host) {
  for (char c : host) {
    auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F || c == '%') return false;
  }
  return !host.empty();
}

// Whether a request travels to the proxy as an absolute-form request rather than in a tunnel.
bool ProxiedInAbsoluteForm(const Hop& hop) {
  return hop.url.scheme == "http" &&
         (hop.proxy.starts_with("http://") || hop.proxy.starts_with("https://"));
}

}  // namespace

Transfer::Transfer(const TransferSettings& settings, Hop hop)
    : hop_(std::move(hop)),
      no_memory_(absl::ResourceExhaustedError(kNoMemory)),
      handshake_timeout_(settings.tls_handshake_timeout),
      handshake_clock_(settings.handshake_clock) {
  easy_ = curl_easy_init();
  if (easy_ == nullptr) {
    setup_status_ = absl::InternalError("curl_easy_init failed");
    return;
  }
  Setup(settings);
}

Transfer::~Transfer() {
  if (easy_ != nullptr) curl_easy_cleanup(easy_);
  curl_slist_free_all(headers_);
  curl_slist_free_all(proxy_headers_);
}

template <typename T>
void Transfer::Set(CURLoption option, T value) {
  if (!setup_status_.ok()) return;
  if (CURLcode code = curl_easy_setopt(easy_, option, value); code != CURLE_OK) {
    setup_status_ =
        absl::InternalError(std::string("cannot set up the transfer: ") + curl_easy_strerror(code));
  }
}

void Transfer::Setup(const TransferSettings& settings) {
  bool https = hop_.url.scheme == "https";
  Set(CURLOPT_URL, ConnectionUrl(hop_.url).c_str());
  std::string target = hop_.url.RequestUri();
  if (ProxiedInAbsoluteForm(hop_)) target = hop_.url.scheme + "://" + hop_.url.host + target;
  Set(CURLOPT_REQUEST_TARGET, target.c_str());
  Set(CURLOPT_PROTOCOLS_STR, "http,https");
  Set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  Set(CURLOPT_FOLLOWLOCATION, 0L);
  Set(CURLOPT_NOSIGNAL, 1L);
  Set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  // Waiting for another transfer's connection pays only where HTTP/2 may come of it. Over plain
  // HTTP it would hold every request to a host until the first connection's answer arrives, so
  // one server that never answers would stall all the reads beside it.
  if (https) Set(CURLOPT_PIPEWAIT, 1L);
  Set(CURLOPT_ACCEPT_ENCODING, "gzip");
  Set(CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  // libcurl's connect time-out covers name resolution, TCP and the TLS handshake together; the
  // handshake has its own, shorter limit on top (HandshakeTimeLeft).
  auto connect = settings.connect_timeout +
                 (https ? settings.tls_handshake_timeout : std::chrono::milliseconds(0));
  Set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect.count()));
  Set(CURLOPT_TCP_KEEPALIVE, 1L);
  Set(CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds);
  Set(CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds);
  Set(CURLOPT_MAXAGE_CONN, kIdleConnectionSeconds);
  Set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (SpeaksTls(hop_)) trust_ = settings.trust.get();
  SetTrust();
  // Always set, so that libcurl never reads the proxy variables itself.
  Set(CURLOPT_PROXY, hop_.proxy.c_str());
  Set(CURLOPT_NOPROXY, "");
  Set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  if (IsPlainHostHeader(hop_.url.host)) {
    headers_ = curl_slist_append(headers_, ("Host: " + hop_.url.host).c_str());
  }
  for (const Header& header : hop_.headers) {
    // "Name;" is libcurl's way to send a header with an empty value.
    std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    headers_ = curl_slist_append(headers_, line.c_str());
  }
  // Without these libcurl would add "Accept: */*" and "Proxy-Connection: Keep-Alive".
  headers_ = curl_slist_append(headers_, "Accept:");
  proxy_headers_ = curl_slist_append(proxy_headers_, "Proxy-Connection:");
  Set(CURLOPT_HTTPHEADER, headers_);
  Set(CURLOPT_PROXYHEADER, proxy_headers_);

  Set(CURLOPT_ERRORBUFFER, error_buffer_);
  Set(CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  Set(CURLOPT_HEADERDATA, this);
  Set(CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  Set(CURLOPT_WRITEDATA, this);
  Set(CURLOPT_PREREQFUNCTION, &Transfer::OnPrerequest);
  Set(CURLOPT_PREREQDATA, this);
  if (SpeaksTls(hop_)) {
    // The TLS records libcurl reports in verbose mode show when a handshake starts and whether
    // the server answered it in plain HTTP.
    Set(CURLOPT_DEBUGFUNCTION, &Transfer::OnDebug);
    Set(CURLOPT_DEBUGDATA, this);
    Set(CURLOPT_VERBOSE, 1L);
  }
}

bool SpeaksTls(const Hop& hop) {
  return hop.url.scheme == "https" || hop.proxy.starts_with("https://");
}

void Transfer::SetTrust() {
  // libcurl itself loads no certificate: every TLS context it makes (for the server, and for an
  // HTTPS proxy) gets the client's store instead, which libcurl must not cache in its place.
  Set(CURLOPT_CAINFO, static_cast<char*>(nullptr));
  Set(CURLOPT_CAPATH, static_cast<char*>(nullptr));
  Set(CURLOPT_PROXY_CAINFO, static_cast<char*>(nullptr));
  Set(CURLOPT_PROXY_CAPATH, static_cast<char*>(nullptr));
  Set(CURLOPT_CA_CACHE_TIMEOUT, 0L);
  if (trust_ != nullptr) {
    Set(CURLOPT_SSL_CTX_FUNCTION, &Transfer::OnSslContext);
    Set(CURLOPT_SSL_CTX_DATA, this);
  }
}

size_t Transfer::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  size_t length = size * count;
  if (t->headers_done_) return length;  // trailers
  std::string_view line(data, length);
  try {
    if (line.starts_with("HTTP/")) {
      t->location_.reset();
      if (!ParseStatusLine(line, t->status_, t->protocol_)) t->status_ = 0;
    } else if (line == "\r\n" || line == "\n") {
      if (t->status_ >= 200) {  // 1xx answers are interim: the real one follows
        t->headers_done_ = true;
        t->discard_body_ = IsRedirectStatus(t->status_) && t->location_ && !t->location_->empty();
        if (!t->discard_body_) t->ReserveBody();
      }
    } else if (StartsWithNoCase(line, "location:") && !t->location_) {
      t->location_ = std::string(TrimLine(line.substr(9)));
    }
  } catch (...) {
    return t->GiveUpForMemory();
  }
  return length;
}

void Transfer::ReserveBody() {
  curl_off_t length = -1;
  curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (length <= 0) return;
  // Only a hint: a gzip body grows past it, and a server's claim is not trusted beyond what the
  // body may hold. Room that cannot be had now is not needed yet: the body may still fit as it
  // arrives.
  const BodyLimits& limits = hop_.body_limits;
  size_t cap = status_ == limits.whole_status ? std::min(limits.max_bytes, kMaxBodyReserve)
                                              : limits.excerpt_bytes;
  try {
    body_.reserve(std::min(static_cast<size_t>(length), cap));
  } catch (const std::bad_alloc&) {
  }
}

size_t Transfer::OnBody(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  size_t length = size * count;
  if (t->discard_body_) {
    t->discarded_ += length;
    return t->discarded_ > kRedirectBodySlurp ? 0 : length;
  }
  try {
    // Past the ceiling the transfer ends, and its connection with it.
    if (!t->TakeBody(std::string_view(data, length))) return 0;
  } catch (...) {
    return t->GiveUpForMemory();
  }
  return length;
}

bool Transfer::TakeBody(std::string_view data) {
  const BodyLimits& limits = hop_.body_limits;
  const size_t room = limits.max_bytes - body_received_;
  if (status_ == limits.whole_status) {
    if (data.size() > room) {
      past_ceiling_ = true;
      std::string().swap(body_);  // at once: other reads may need the memory
      return false;
    }
    body_received_ += data.size();
    body_.append(data);
    return true;
  }
  // Of an excerpt's answer the bytes up to the ceiling are counted, the first ones kept.
  const size_t taken = std::min(data.size(), room);
  const size_t kept = std::min(taken, limits.excerpt_bytes - body_.size());
  body_.append(data.substr(0, kept));
  body_left_out_ += taken - kept;
  body_received_ += taken;
  past_ceiling_ = taken < data.size();
  return !past_ceiling_;
}

size_t Transfer::GiveUpForMemory() {
  out_of_memory_ = true;
  // At once, not when the transfer is reaped: other reads need the memory now.
  std::string().swap(body_);
  return 0;  // anything but the length given ends the transfer with CURLE_WRITE_ERROR
}

int Transfer::OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* self) {
  auto* t = static_cast<Transfer*>(self);
  if (t->request_ready_) return 0;
  if (type == CURLINFO_SSL_DATA_OUT && !t->handshake_started_) {
    t->handshake_started_ = t->handshake_clock_();
  }
  if (type == CURLINFO_SSL_DATA_IN && size >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
    t->plain_http_answer_ = true;
  }
  return 0;
}

CURLcode Transfer::OnSslContext(CURL*, void* ssl_context, void* self) {
  // The store was made before the transfer was started (Client::Send awaits it): this only hands
  // it on, and throws nothing.
  auto* t = static_cast<Transfer*>(self);
  return t->trust_->UseIn(static_cast<SSL_CTX*>(ssl_context)) ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

int Transfer::OnPrerequest(void* self, char*, char*, int, int) {
  static_cast<Transfer*>(self)->request_ready_ = true;
  return CURL_PREREQFUNC_OK;
}

std::optional<Transfer::Clock::duration> Transfer::HandshakeTimeLeft() const {
  if (request_ready_ || !handshake_started_) return std::nullopt;
  return *handshake_started_ + handshake_timeout_ - handshake_clock_();
}

std::string Transfer::FailureCause(CURLcode code) const {
  if (plain_http_answer_) return "http: server gave HTTP response to HTTPS client";
  // libcurl holds a header line whole before it counts the line against the block's limit; a line
  // longer than the whole block may be overflows that buffer first, which it reports as a failed
  // allocation.
  if (code == CURLE_OUT_OF_MEMORY && request_ready_ && !headers_done_) {
    return "Too large response headers: a line over " + std::to_string(kMaxHeaderBlockBytes) +
           " bytes";
  }
  std::string cause = error_buffer_[0] != '\0' ? error_buffer_ : curl_easy_strerror(code);
  // libcurl's words name a host and port, not which hop they belong to.
  if (FailedAtProxy(code)) return "proxy " + ProxyWithoutCredentials(hop_.proxy) + ": " + cause;
  return cause;
}

bool Transfer::FailedAtProxy(CURLcode code) const {
  if (hop_.proxy.empty() || request_ready_) return false;
  // Through a proxy, the only connection libcurl makes is the one to the proxy.
  if (code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_COULDNT_CONNECT || code == CURLE_PROXY) {
    return true;
  }
  // Past its connection a SOCKS proxy is out of sight: what fails then is the origin's.
  if (hop_.proxy.starts_with("socks")) return false;
  // Once the proxy has opened its tunnel, what fails is the origin's handshake; until then (the
  // connection to the proxy, its own TLS, its answer to CONNECT) it is the proxy's part.
  long tunnel = 0;
  curl_easy_getinfo(easy_, CURLINFO_HTTP_CONNECTCODE, &tunnel);
  return tunnel < 200 || tunnel >= 300;
}

HopOutcome Transfer::OutcomeAfter(absl::StatusCode code, std::string_view cause) {
  if (out_of_memory_) return absl::ResourceExhaustedError(kAnswerTooLarge);
  // An excerpt past the ceiling is only cut short, as any other body that stops part way.
  if (past_ceiling_ && status_ == hop_.body_limits.whole_status) {
    return absl::OutOfRangeError("the answer exceeded the ceiling of " +
                                 std::to_string(hop_.body_limits.max_bytes) + " bytes");
  }
  if (!headers_done_) return absl::Status(code, absl::string_view(cause.data(), cause.size()));
  // From here on a failure only cuts the body short: the caller judges what arrived.
  return HopAnswer{Response{status_, protocol_, std::move(body_), body_left_out_, past_ceiling_},
                   std::move(location_)};
}

void Transfer::Abort(absl::StatusCode code, std::string_view cause) noexcept {
  try {
    outcome_.set_value(OutcomeAfter(code, cause));
  } catch (...) {
    outcome_.set_value(no_memory_);
  }
}

void Transfer::Finish(CURLcode code) noexcept {
  std::string cause;
  try {
    // A transfer that ended cleanly without a final header block only saw interim answers.
    cause = code == CURLE_OK ? "net/http: no final response" : FailureCause(code);
  } catch (...) {
    return Abort(absl::StatusCode::kResourceExhausted, kNoMemory);
  }
  Abort(absl::StatusCode::kUnavailable, cause);
}

}  // namespace vantle::httpclient
