/*
 * Checks the serving options in a fixed order (address present, address shape, protocol version)
 * and returns the first problem as an InvalidArgument status.
 */
#include "internal/plugin/serve_options.h"

#include <string_view>

namespace vantle::plugin {
namespace {

// Exactly three segments separated by "/", none empty.
bool HasThreeSegments(std::string_view address) {
  int segments = 0;
  // For "a/b/c", `end` is 1, 3, then npos, where substr clips the length to the rest: three
  // segments. "a/b/" fails because its last segment is empty.
  for (size_t start = 0;;) {
    const size_t end = address.find('/', start);
    if (address.substr(start, end - start).empty()) return false;
    ++segments;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return segments == 3;
}

}  // namespace

absl::Status ValidateServeOptions(const ServeOptions& options) {
  const std::string prefix = "unable to validate ServeOpts: ";
  if (options.address.empty())
    return absl::InvalidArgumentError(prefix + "Address must be provided");
  if (!HasThreeSegments(options.address)) {
    return absl::InvalidArgumentError(
        prefix + "unable to validate Address: expected hostname/namespace/type format, got: " +
        options.address);
  }
  // Zero means the version was not set.
  if (options.protocol_version != 0 && options.protocol_version != 5 &&
      options.protocol_version != 6) {
    return absl::InvalidArgumentError(prefix + "ProtocolVersion, if set, must be 5 or 6");
  }
  return absl::OkStatus();
}

}  // namespace vantle::plugin
