#include "internal/plugin/socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <random>

#include "internal/plugin/decimal.h"
#include "internal/plugin/group_file.h"
#include "internal/plugin/system_error.h"
#include "internal/text/quote.h"

namespace vantle::plugin {
namespace {

// Creates "plugin<random uint32>" in `directory` exclusively with mode 0600, closes and removes
// it, and gives its path: a name nobody else holds, for the socket to take.
absl::StatusOr<std::string> ReserveSocketPath(const std::string& directory) {
  std::random_device seed;
  std::mt19937 random(seed());
  const std::string prefix =
      directory.empty() || directory.back() == '/' ? directory : directory + "/";
  for (int attempt = 0; attempt < 10000; ++attempt) {
    std::string path = prefix + "plugin" + std::to_string(static_cast<uint32_t>(random()));
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return SystemError(errno, "open " + path + ": ");
    ::close(fd);
    if (::unlink(path.c_str()) != 0) return SystemError(errno, "remove " + path + ": ");
    return path;
  }
  return SystemError(EEXIST, "open " + prefix + "plugin*: ");
}

// The listening socket's descriptor.
absl::StatusOr<int> BindAndListen(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return SystemError(errno, "listen unix " + path + ": socket: ");
  if (path.size() >= sizeof address.sun_path) {
    ::close(fd);
    return SystemError(EINVAL, "listen unix " + path + ": bind: ");
  }
  path.copy(address.sun_path, path.size());
  // The file is made owner-only whatever the umask, so that no one else can connect before the
  // group and mode asked for are in place. The umask is the process's: nothing else creates files
  // at this point of start-up (the server certificate made meanwhile is made in memory).
  const mode_t umask_before = ::umask(0177);
  const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int bind_errno = errno;
  ::umask(umask_before);
  if (bound != 0) {
    ::close(fd);
    return SystemError(bind_errno, "listen unix " + path + ": bind: ");
  }
  if (::listen(fd, SOMAXCONN) != 0) {
    absl::Status failure = SystemError(errno, "listen unix " + path + ": listen: ");
    ::close(fd);
    ::unlink(path.c_str());
    return failure;
  }
  return fd;
}

// The gid of the group named `name` in the group file.
absl::StatusOr<int64_t> LookUpGroup(const std::string& name) {
  const absl::StatusOr<std::string> gid_text = FindGroupId(kGroupFile, name);
  if (!gid_text.ok()) {
    return absl::NotFoundError("failed to find gid from " + text::Quote(name) + ": " +
                               std::string(gid_text.status().message()));
  }
  const auto number = ParseDecimal(*gid_text);
  if (!number) {
    return absl::InvalidArgumentError("failed to parse " + text::Quote(name) +
                                      " group's gid as an integer: " + DecimalError(*gid_text));
  }
  return *number;
}

absl::Status SetGroupWritable(const std::string& path, std::string_view group) {
  // A decimal number is the gid itself (-1 leaves the group, as chown reads it); any other text
  // is a group name.
  int64_t gid = 0;
  if (const auto number = ParseDecimal(group)) {
    gid = *number;
  } else if (absl::StatusOr<int64_t> found = LookUpGroup(std::string(group)); found.ok()) {
    gid = *found;
  } else {
    return found.status();
  }
  if (gid < -1 || gid >= int64_t{UINT32_MAX}) return SystemError(EINVAL, "chown " + path + ": ");
  if (::chown(path.c_str(), static_cast<uid_t>(-1), static_cast<gid_t>(gid)) != 0) {
    return SystemError(errno, "chown " + path + ": ");
  }
  if (::chmod(path.c_str(), 0660) != 0) return SystemError(errno, "chmod " + path + ": ");
  return absl::OkStatus();
}

}  // namespace

std::string SocketDirectory(std::string_view plugin_socket_dir, std::string_view tmpdir) {
  if (!plugin_socket_dir.empty()) return std::string(plugin_socket_dir);
  if (!tmpdir.empty()) return std::string(tmpdir);
  return "/tmp";
}

absl::StatusOr<std::unique_ptr<UnixListener>> UnixListener::Open(const std::string& directory,
                                                                 std::string_view group) {
  absl::StatusOr<std::string> path = ReserveSocketPath(directory);
  if (!path.ok()) return path.status();
  absl::StatusOr<int> fd = BindAndListen(*path);
  if (!fd.ok()) return fd.status();
  std::unique_ptr<UnixListener> listener(new UnixListener(*fd, *path));
  if (!group.empty()) {
    if (absl::Status handed = SetGroupWritable(*path, group); !handed.ok()) {
      return handed;  // the listener closes and removes the file
    }
  }
  return listener;
}

UnixListener::~UnixListener() { Close(); }

void UnixListener::Close() {
  if (fd_ < 0) return;
  ::close(fd_);
  RemoveFile();
  fd_ = -1;
}

void UnixListener::RemoveFile() {
  if (file_removed_) return;
  ::unlink(path_.c_str());
  file_removed_ = true;
}

}  // namespace vantle::plugin
