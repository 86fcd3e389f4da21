#include "internal/plugin/interrupts.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

namespace vantle::plugin {
namespace {

// The write end of the wake-up pipe, for the signal handler; -1 when none.
std::atomic<int> wake_fd{-1};

// Async-signal-safe: one byte per signal into the pipe.
void OnInterrupt(int) {
  const int saved_errno = errno;
  const int fd = wake_fd.load();
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
  }
  errno = saved_errno;
}

}  // namespace

std::unique_ptr<InterruptCounter> InterruptCounter::Start(
    std::function<void(int64_t count)> on_interrupt) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);  // a full pipe drops a count, never blocks the handler
  return std::unique_ptr<InterruptCounter>(
      new InterruptCounter(fds[0], fds[1], std::move(on_interrupt)));
}

InterruptCounter::InterruptCounter(int read_fd, int write_fd,
                                   std::function<void(int64_t count)> on_interrupt)
    : read_fd_(read_fd), write_fd_(write_fd), on_interrupt_(std::move(on_interrupt)) {
  wake_fd.store(write_fd_);
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  thread_ = std::thread(&InterruptCounter::Count, this);
}

InterruptCounter::~InterruptCounter() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  wake_fd.store(-1);
  ::close(write_fd_);  // the counting thread reads end of file
  thread_.join();
  ::close(read_fd_);
}

void InterruptCounter::Count() {
  int64_t count = 0;
  char bytes[64];
  for (;;) {
    const ssize_t received = ::read(read_fd_, bytes, sizeof bytes);
    if (received < 0 && errno == EINTR) continue;
    if (received <= 0) return;
    for (ssize_t i = 0; i < received; ++i) on_interrupt_(++count);
  }
}

}  // namespace vantle::plugin
