/*
 * Supplies the local side of streams for session tests: the session gets one end of a socket pair,
 * and the other is echoed by a thread or kept in a list. Openers capture their fixture by pointer,
 * so it must outlive any session that can still call them. The mutexes guard the lists, because
 * openers and tests may run on different threads.
 */
#include "tests/unit/yamux/fixtures.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <filesystem>

#include "internal/yamux/openers.h"

namespace vantle::yamux::testing {

size_t CountOpenFds() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    // The iterator's own descriptor is counted too, so compare two results with each other, not
    // with a fixed number.
    ++count;
  }
  return count;
}

StreamOpener EchoServer::Opener() {
  return SocketPairOpener([this](UniqueFd fd) {
    std::lock_guard lock(mu_);
    threads_.emplace_back([fd = std::move(fd)] {
      ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
      char buf[8192];
      for (ssize_t n; (n = ::recv(fd.get(), buf, sizeof buf, 0)) > 0;) {
        if (::send(fd.get(), buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n) return;
      }
    });
  });
}

void EchoServer::Join() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    // Joining outside the lock lets an opener add a thread meanwhile; a second call finds the list
    // empty.
    threads.swap(threads_);
  }
  for (std::thread& t : threads) t.join();
}

StreamOpener KeptEnds::Opener() {
  return [this](uint32_t) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return UniqueFd();
    const int small = 4096;
    ::setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    std::lock_guard lock(mu_);
    fds_.emplace_back(ends[1]);
    return UniqueFd(ends[0]);
  };
}

int KeptEnds::fd(size_t n) {
  std::lock_guard lock(mu_);
  return n < fds_.size() ? fds_[n].get() : -1;
}

void KeptEnds::Clear() {
  std::lock_guard lock(mu_);
  fds_.clear();
}

bool SeesEndOfFile(int fd) {
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The 30 seconds bound each poll, not the whole wait, since data is read and dropped in
    // between.
    if (::poll(&p, 1, 30000) != 1) return false;
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
    if (n < 0 && errno != EAGAIN) return false;
  }
}

}  // namespace vantle::yamux::testing
