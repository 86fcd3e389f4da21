/*
 * Accepts loopback TCP connections for test servers and runs a callback for each on its own
 * thread. One thread polls the listening socket together with an eventfd, and Stop writes to the
 * eventfd to end it. The mutex guards the set of open descriptors and the list of threads, which
 * the accept loop fills and Stop drains. The rest of the code holds a port that refuses
 * connections and small client-side socket helpers.
 */
#include "tests/support/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace vantle::testsupport {
namespace {

sockaddr_in LoopbackAddress(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// For setup failures that leave a test nothing to run on: prints errno's text and aborts.
[[noreturn]] void Die(const char* what) {
  std::perror(what);
  std::abort();
}

// A new TCP socket bound to 127.0.0.1 on a port the kernel picks; the port goes to `port`.
int BindEphemeralLoopback(uint16_t& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) Die("socket");
  sockaddr_in address = LoopbackAddress(0);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) Die("bind");
  // Port 0 let the kernel choose, so the socket is asked which port it got.
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) Die("getsockname");
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

LoopbackListener::LoopbackListener(OnConnection on_connection)
    : on_connection_(std::move(on_connection)) {
  // A peer that closes early must not kill the test process through a write.
  std::signal(SIGPIPE, SIG_IGN);
  listen_fd_ = BindEphemeralLoopback(port_);
  if (listen(listen_fd_, 128) != 0) Die("listen");
  wake_fd_ = eventfd(0, EFD_CLOEXEC);
  if (wake_fd_ < 0) Die("eventfd");
  // Started last, since the loop uses both descriptors at once.
  accept_thread_ = std::thread([this] { AcceptLoop(); });
}

LoopbackListener::~LoopbackListener() {
  Stop();
  close(listen_fd_);
  close(wake_fd_);
}

void LoopbackListener::Stop() {
  if (stopping_.exchange(true)) {
    if (accept_thread_.joinable()) accept_thread_.join();
    return;
  }
  uint64_t one = 1;
  if (write(wake_fd_, &one, sizeof one) < 0) Die("eventfd write");
  // With the accept loop over, no connection can be added after the sweep below.
  accept_thread_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    // Shut down, not closed: blocked reads return, and the descriptor still belongs to Serve,
    // which closes it.
    for (int fd : open_fds_) shutdown(fd, SHUT_RDWR);
    threads.swap(threads_);
  }
  // Joined without the lock, because Serve needs it to finish; holding it here would deadlock.
  for (auto& thread : threads) thread.join();
}

void LoopbackListener::AcceptLoop() {
  while (true) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    // Looked at before the listening socket, so a connection still waiting when Stop is called is
    // not accepted.
    if (fds[1].revents != 0) return;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // As servers in the field do (nginx, Go's net/http): without it, an answer written after the
    // TLS session tickets waits for the client's delayed acknowledgement, some 40 ms.
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    accepted_.fetch_add(1);
    // Held until the thread is recorded, so Stop sees the descriptor and its thread together, and
    // a callback that returns at once waits to erase its entry.
    std::lock_guard lock(mu_);
    open_fds_.insert(fd);
    threads_.emplace_back([this, fd] { Serve(fd); });
  }
}

void LoopbackListener::Serve(int fd) {
  on_connection_(fd);
  // Erasing and closing under one lock keeps Stop from shutting down a number that the kernel has
  // since given to another descriptor.
  std::lock_guard lock(mu_);
  open_fds_.erase(fd);
  close(fd);
}

RefusingLoopbackPort::RefusingLoopbackPort() { fd_ = BindEphemeralLoopback(port_); }

RefusingLoopbackPort::~RefusingLoopbackPort() { close(fd_); }

int ConnectLoopback(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address = LoopbackAddress(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// send may take part of the data, so the rest is offered again until none is left.
bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void SetResetOnClose(int fd) {
  // Lingering switched on with a time of zero seconds is what makes close send the reset.
  linger option{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
}

}  // namespace vantle::testsupport
