#include "internal/logging/output.h"

#include <unistd.h>

#include <atomic>

#include "internal/posix/write_all.h"

namespace vantle::logging {
namespace {

std::atomic<int> output_fd{STDERR_FILENO};

}  // namespace

void SetOutput(int fd) { output_fd.store(fd, std::memory_order_release); }

void WriteLine(std::string_view line) {
  // A line that cannot be written has nowhere else to go.
  posix::WriteAll(output_fd.load(std::memory_order_acquire), line);
}

}  // namespace vantle::logging
