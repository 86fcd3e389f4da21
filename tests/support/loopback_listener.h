// A TCP listener on an ephemeral 127.0.0.1 port that hands every accepted connection to a
// callback on a thread of its own. Stop (or the destructor) stops accepting, shuts down the open
// connections so that blocked reads return, and waits for the callbacks. Thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace vantle::testsupport {

class LoopbackListener {
 public:
  // Runs for each connection; the listener closes `fd` when the callback returns (so a callback
  // that set SO_LINGER to zero ends its connection with a reset).
  using OnConnection = std::function<void(int fd)>;

  explicit LoopbackListener(OnConnection on_connection);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  uint16_t port() const { return port_; }
  // Connections accepted so far.
  int connections() const { return accepted_.load(); }
  bool stopping() const { return stopping_.load(); }
  void Stop();

 private:
  void AcceptLoop();
  void Serve(int fd);

  OnConnection on_connection_;
  int listen_fd_ = -1;
  int wake_fd_ = -1;  // eventfd that ends the accept loop
  uint16_t port_ = 0;
  std::atomic<int> accepted_{0};
  std::atomic<bool> stopping_{false};
  std::mutex mu_;
  std::set<int> open_fds_;
  std::vector<std::thread> threads_;
  std::thread accept_thread_;
};

// A 127.0.0.1 port held by a socket that is bound but never listens: connections to it are refused,
// and no other socket can take the port while this object lives. Thread-safe.
class RefusingLoopbackPort {
 public:
  RefusingLoopbackPort();
  ~RefusingLoopbackPort();
  RefusingLoopbackPort(const RefusingLoopbackPort&) = delete;
  RefusingLoopbackPort& operator=(const RefusingLoopbackPort&) = delete;

  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// Connects to 127.0.0.1:port; -1 on failure.
int ConnectLoopback(uint16_t port);

// Writes all of `data` to a socket; false when the peer is gone.
bool SendAll(int fd, std::string_view data);

// Makes the next close of `fd` send a TCP reset instead of an orderly close.
void SetResetOnClose(int fd);

}  // namespace vantle::testsupport
