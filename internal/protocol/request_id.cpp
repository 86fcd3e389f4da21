#include "internal/protocol/request_id.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace vantle::protocol {
namespace {

// Fills `bytes` from the kernel's generator; it only blocks before the pool is first seeded, and
// short reads and interruptions are retried.
void FillRandom(std::array<uint8_t, 16>& bytes) {
  size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n > 0)
      filled += static_cast<size_t>(n);
    else if (errno != EINTR)
      break;
  }
}

}  // namespace

std::string NewRequestId() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::array<uint8_t, 16> bytes{};
  FillRandom(bytes);
  std::string id;
  id.reserve(36);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += kHex[bytes[i] >> 4];
    id += kHex[bytes[i] & 0xF];
  }
  return id;
}

}  // namespace vantle::protocol
