#include "internal/plugin/stdio_forwarder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "internal/logging/output.h"
#include "internal/plugin/system_error.h"

namespace vantle::plugin {
namespace {

constexpr size_t kPieceSize = 1024;

void CloseIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

absl::StatusOr<std::unique_ptr<StdioForwarder>> StdioForwarder::Create() {
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return SystemError(errno);
  if (::pipe2(err, O_CLOEXEC) != 0) {
    absl::Status failure = SystemError(errno);
    ::close(out[0]);
    ::close(out[1]);
    return failure;
  }
  return std::unique_ptr<StdioForwarder>(new StdioForwarder({out[0], out[1]}, {err[0], err[1]}));
}

StdioForwarder::~StdioForwarder() {
  Stop();
  CloseIfOpen(out_.read);
  CloseIfOpen(out_.write);
  CloseIfOpen(err_.read);
  CloseIfOpen(err_.write);
}

void StdioForwarder::Start(StdioHub& hub) {
  hub_ = &hub;
  saved_out_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  saved_err_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved_err_ >= 0) logging::SetOutput(saved_err_);
  ::dup2(out_.write, STDOUT_FILENO);
  ::dup2(err_.write, STDERR_FILENO);
  // Descriptors 1 and 2 are now the only write ends: restoring them gives the readers EOF.
  CloseIfOpen(out_.write);
  CloseIfOpen(err_.write);
  out_thread_ = std::thread(Forward, out_.read, StdioChannel::kStdout, std::ref(hub));
  err_thread_ = std::thread(Forward, err_.read, StdioChannel::kStderr, std::ref(hub));
}

void StdioForwarder::Stop() {
  if (hub_ == nullptr) return;
  hub_->Close();
  hub_ = nullptr;
  // Descriptor 1 never carries anything but the handshake line: it goes to /dev/null, not back.
  int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ::dup2(null_fd >= 0 ? null_fd : saved_out_, STDOUT_FILENO);
  CloseIfOpen(null_fd);
  ::dup2(saved_err_, STDERR_FILENO);
  out_thread_.join();
  err_thread_.join();
}

void StdioForwarder::Forward(int fd, StdioChannel channel, StdioHub& hub) {
  char buffer[kPieceSize];
  bool handing = true;
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    // After the hub closes the pipe is still drained, so that no writer blocks on a full pipe.
    if (handing) handing = hub.Hand({channel, std::string(buffer, static_cast<size_t>(count))});
  }
}

}  // namespace vantle::plugin
