// Group names looked up in the group file (/etc/group) by reading it, as Go's os/user does without
// cgo: a static executable then needs none of the C library's name-service modules, which exist
// only as shared libraries built for the machine's own C library.
// Pure functions of the file's contents, safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "absl/status/statusor.h"

namespace vantle::plugin {

// The system's group file.
inline constexpr const char* kGroupFile = "/etc/group";

// The third field of the first entry named `name` in the group file at `path`
// ("name:password:gid:members"; blank, "#" and "+"/"-" lines skipped), as written there; or
// "group: unknown group NAME", "open PATH: REASON" or "read PATH: REASON".
absl::StatusOr<std::string> FindGroupId(const std::string& path, std::string_view name);

}  // namespace vantle::plugin
