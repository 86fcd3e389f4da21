/*
 * Accepts a client connection, reads one request from it, records it and then either opens a
 * tunnel or passes the request on. The host in the target is ignored and only its port is used, to
 * connect on loopback. Both paths end in Relay, which copies raw bytes between the two sockets
 * until one side ends. The request list is shared by the serving threads and guarded by mu_.
 */
#include "tests/support/test_proxy.h"

#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace vantle::testsupport {
namespace {

// The port of "host:port" (or of an authority with brackets); `fallback` when none is written.
uint16_t PortOf(std::string_view authority, uint16_t fallback) {
  // A colon before the last bracket belongs to an IPv6 address, not to a port: "[::1]:8080" gives
  // 8080, while "[::1]" gives the fallback.
  size_t colon = authority.rfind(':');
  size_t bracket = authority.rfind(']');
  if (colon == std::string_view::npos || (bracket != std::string_view::npos && colon < bracket)) {
    return fallback;
  }
  return static_cast<uint16_t>(std::atoi(std::string(authority.substr(colon + 1)).c_str()));
}

// Copies bytes both ways until either side closes.
void Relay(int a, int b, std::string_view pending_to_b) {
  if (!SendAll(b, pending_to_b)) return;
  char chunk[16384];
  while (true) {
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) return;
    for (int i = 0; i < 2; ++i) {
      // Hang-ups and errors set revents too, even though only POLLIN was asked for; the recv below
      // then returns 0 or less and ends the relay.
      if (fds[i].revents == 0) continue;
      ssize_t n = recv(fds[i].fd, chunk, sizeof chunk, 0);
      if (n <= 0 || !SendAll(fds[1 - i].fd, std::string_view(chunk, static_cast<size_t>(n)))) {
        return;
      }
    }
  }
}

// Header names compare without regard to case; the headers matched here concern only the client's
// link to the proxy and are not forwarded.
bool IsHopByHop(const std::string& name) {
  return strncasecmp(name.c_str(), "Proxy-", 6) == 0 || strcasecmp(name.c_str(), "Connection") == 0;
}

}  // namespace

TestProxy::TestProxy() : listener_([this](int fd) { Serve(fd); }) {}

TestProxy::~TestProxy() { listener_.Stop(); }

std::string TestProxy::Url() const { return "http://127.0.0.1:" + std::to_string(port()); }

std::vector<HttpRequest> TestProxy::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void TestProxy::Serve(int fd) {
  Stream client(fd);
  std::string buffer;
  HttpRequest request;
  if (ReadRequest(client, buffer, request) != ReadOutcome::kRequest) return;
  {
    std::lock_guard lock(mu_);
    // Recorded before any routing, so a request answered with 400 or 502 is listed as well.
    requests_.push_back(request);
  }
  if (!buffer.empty()) return;  // nothing may follow a CONNECT or a proxied request's body
  if (request.method == "CONNECT") {
    Tunnel(fd, client, request);
  } else if (request.target.starts_with("http://")) {
    Forward(fd, client, request);
  } else {
    client.Write(ResponseHead(400, {{"Content-Length", "0"}, {"Connection", "close"}}));
  }
}

void TestProxy::Tunnel(int client_fd, Stream& client, const HttpRequest& request) {
  int upstream = ConnectLoopback(PortOf(request.target, 443));
  if (upstream < 0) {
    client.Write(ResponseHead(502, {{"Content-Length", "0"}, {"Connection", "close"}}));
    return;
  }
  if (client.Write("HTTP/1.1 200 Connection established\r\n\r\n")) Relay(client_fd, upstream, "");
  close(upstream);
}

void TestProxy::Forward(int client_fd, Stream& client, const HttpRequest& request) {
  std::string_view rest = std::string_view(request.target).substr(7);
  size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string origin_target =
      slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  int upstream = ConnectLoopback(PortOf(authority, 80));
  if (upstream < 0) {
    client.Write(ResponseHead(502, {{"Content-Length", "0"}, {"Connection", "close"}}));
    return;
  }
  // One request per upstream connection: the answer ends when the server closes.
  std::string head = request.method + " " + origin_target + " " + request.version + "\r\n";
  for (const auto& [name, value] : request.headers) {
    if (!IsHopByHop(name)) head += name + ": " + value + "\r\n";
  }
  head += "Connection: close\r\n\r\n" + request.body;
  Relay(client_fd, upstream, head);
  close(upstream);
}

}  // namespace vantle::testsupport
