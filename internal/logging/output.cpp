#include "internal/logging/output.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace vantle::logging {
namespace {

std::atomic<int> output_fd{STDERR_FILENO};

}  // namespace

void SetOutput(int fd) { output_fd.store(fd, std::memory_order_release); }

void WriteLine(std::string_view line) {
  const int fd = output_fd.load(std::memory_order_acquire);
  while (!line.empty()) {
    const ssize_t written = ::write(fd, line.data(), line.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    line.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace vantle::logging
