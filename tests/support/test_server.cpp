/*
 * Serves each connection in a loop: read a request, record it, wrap it in an Exchange and call the
 * handler, until the client closes, a request is malformed or the exchange asks to close. Handlers
 * wait through SleepFor, which also watches the stop flag, so Stop can cut their waits short. mu_
 * guards that flag and the request list.
 */
#include "tests/support/test_server.h"

#include <poll.h>
#include <strings.h>

#include "tests/support/tcp_table.h"

namespace vantle::testsupport {

void Exchange::Respond(int status, std::string_view body, const HeaderList& headers) {
  HeaderList all = headers;
  // Added here, so a handler that passes its own Content-Length would send two.
  all.emplace_back("Content-Length", std::to_string(body.size()));
  auto connection = request_.Header("Connection");
  if (connection && strcasecmp(connection->c_str(), "close") == 0) {
    all.emplace_back("Connection", "close");
    close_ = true;
  }
  std::string message = ResponseHead(status, all);
  message.append(body);
  Write(message);
}

bool Exchange::Write(std::string_view bytes) { return stream_.Write(bytes); }

bool Exchange::Sleep(std::chrono::milliseconds duration) { return server_.SleepFor(duration); }

bool Exchange::WaitForClientClose(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd fd{stream_.fd(), POLLRDHUP, 0};
    // The 50 ms slices let the loop notice a stopped server; unread data alone does not count as a
    // close.
    if (poll(&fd, 1, 50) > 0 && (fd.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) return true;
    if (!server_.SleepFor(std::chrono::milliseconds(0))) return false;
  }
  return false;
}

bool Exchange::WaitForClientToRead(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // No answer about the socket counts as not yet read, and the loop tries again.
    if (PeerReadEverything(stream_.fd()).value_or(false)) return true;
    if (!server_.SleepFor(std::chrono::milliseconds(1))) return false;
  }
  return false;
}

void Exchange::Reset() {
  SetResetOnClose(stream_.fd());
  close_ = true;
}

TestServer::TestServer(Handler handler, std::optional<TlsIdentity> tls)
    : handler_(std::move(handler)),
      tls_(tls ? std::make_unique<TlsServerContext>(*tls) : nullptr),
      listener_([this](int fd) { Serve(fd); }) {}

TestServer::~TestServer() { Stop(); }

void TestServer::Stop() {
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
  }
  // Sleeping handlers are woken before the listener is stopped, so their waits do not run to full
  // length.
  stopped_cv_.notify_all();
  listener_.Stop();
}

std::string TestServer::Url(std::string_view path, std::string_view host) const {
  return std::string(tls_ ? "https://" : "http://") + std::string(host) + ":" +
         std::to_string(port()) + std::string(path);
}

std::vector<HttpRequest> TestServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

bool TestServer::SleepFor(std::chrono::milliseconds duration) {
  std::unique_lock lock(mu_);
  // wait_for returns the predicate's value, so this is true when the time ran out and false once
  // stopped; a zero duration merely checks the flag.
  return !stopped_cv_.wait_for(lock, duration, [this] { return stopped_; });
}

void TestServer::Serve(int fd) {
  Stream stream(fd, tls_.get());
  if (!stream.Handshake()) return;
  // Lives across requests, because a read may already have taken in the start of the next one.
  std::string buffer;
  while (true) {
    HttpRequest request;
    ReadOutcome outcome = ReadRequest(stream, buffer, request);
    if (outcome == ReadOutcome::kMalformed) {
      stream.Write(ResponseHead(400, {{"Content-Length", "0"}, {"Connection", "close"}}));
      return;
    }
    if (outcome == ReadOutcome::kClosed) return;
    {
      std::lock_guard lock(mu_);
      requests_.push_back(request);
    }
    Exchange exchange(*this, stream, std::move(request));
    handler_(exchange);
    if (exchange.close_) return;
  }
}

}  // namespace vantle::testsupport
