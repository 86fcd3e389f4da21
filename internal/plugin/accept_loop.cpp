/*
 * Runs a thread that waits on the listening socket and an eventfd together, and passes each
 * accepted connection to the sink. Stop writes to the eventfd, which ends the wait in Run or in
 * Pause, and then joins the thread. Both callbacks run on that thread, so neither may call Stop,
 * which would make the thread join itself.
 */
#include "internal/plugin/accept_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "internal/plugin/system_error.h"

namespace vantle::plugin {
namespace {

constexpr int kFirstDelayMs = 5;
constexpr int kMaxDelayMs = 1000;

// Failures after which accepting may work again: the peer gave up, or resources ran short.
bool IsTransient(int error_number) {
  switch (error_number) {
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
      return true;
    default:
      return false;
  }
}

}  // namespace

AcceptLoop::AcceptLoop(int listen_fd, std::string path, ConnectionSink sink,
                       std::function<void(const std::string&)> on_failure)
    : listen_fd_(listen_fd),
      path_(std::move(path)),
      sink_(std::move(sink)),
      on_failure_(std::move(on_failure)),
      wake_fd_(::eventfd(0, EFD_CLOEXEC)) {
  // Started in the body, once the other members are initialised, because Run uses them straight
  // away.
  thread_ = std::thread(&AcceptLoop::Run, this);
}

AcceptLoop::~AcceptLoop() {
  Stop();
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void AcceptLoop::Stop() {
  if (!thread_.joinable()) return;
  const uint64_t one = 1;
  // The count is not read back, so the eventfd stays readable and a stop that arrives between two
  // polls is still seen by the next one.
  [[maybe_unused]] const ssize_t ignored = ::write(wake_fd_, &one, sizeof one);
  thread_.join();
}

void AcceptLoop::Run() {
  if (wake_fd_ < 0) {
    on_failure_("accept unix " + path_ + ": eventfd: " + SystemErrorText(errno));
    return;
  }
  int delay_ms = 0;
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
      on_failure_("accept unix " + path_ + ": poll: " + SystemErrorText(errno));
      return;
    }
    // Looked at before the listener, so a stop wins over connections still waiting.
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      delay_ms = 0;
      sink_(fd);
      continue;
    }
    // The connection may be gone by the time it is accepted; the loop then simply polls again,
    // without a pause.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
    if (!Pause(errno, delay_ms)) return;
  }
}

bool AcceptLoop::Pause(int error_number, int& delay_ms) {
  if (!IsTransient(error_number)) {
    on_failure_("accept unix " + path_ + ": " + SystemErrorText(error_number));
    return false;
  }
  // Failures in a row wait 5, 10, 20 and so on up to 640 ms, then 1000 ms each; a successful
  // accept resets this to zero.
  delay_ms = delay_ms == 0 ? kFirstDelayMs : std::min(delay_ms * 2, kMaxDelayMs);
  // Polling the eventfd instead of sleeping lets Stop cut the pause short.
  pollfd wake = {wake_fd_, POLLIN, 0};
  return ::poll(&wake, 1, delay_ms) == 0 || (wake.revents == 0);
}

}  // namespace vantle::plugin
