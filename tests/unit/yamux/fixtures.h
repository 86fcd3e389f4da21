// Test fixtures for server sessions: local ends that echo or are kept for inspection, and the
// count of open descriptors that leak checks compare. Thread-safe where noted.
#pragma once

#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "internal/yamux/session.h"
#include "internal/yamux/unique_fd.h"

namespace vantle::yamux::testing {

// Open descriptors of this process.
size_t CountOpenFds();

// Serves each stream with an echo thread that writes back what it reads and closes its end at end
// of file. Thread-safe; the destructor joins the threads.
class EchoServer {
 public:
  ~EchoServer() { Join(); }
  StreamOpener Opener();
  void Join();

 private:
  std::mutex mu_;
  std::vector<std::thread> threads_;
};

// Keeps each stream's local end untouched, so tests can look at it. The session's own end gets
// a small send buffer, so that bytes pile up in the session rather than in the kernel. Thread-safe.
class KeptEnds {
 public:
  StreamOpener Opener();
  // The end of the n-th stream opened (from 0); -1 if there is none yet.
  int fd(size_t n);
  void Clear();

 private:
  std::mutex mu_;
  std::vector<UniqueFd> fds_;
};

// Waits until `fd` reports end of file or a reset; false if it does not within a generous bound.
bool SeesEndOfFile(int fd);

}  // namespace vantle::yamux::testing
