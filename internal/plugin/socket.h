// The plugin's listening Unix socket: a fresh "plugin<number>" path in the socket directory,
// bound and listening with mode 0600, optionally then handed to a group with mode 0660. Closing it
// removes the file.
// Not thread-safe: made and closed by the main thread; other threads only read fd() and path().
#pragma once

#include <absl/status/statusor.h>

#include <memory>
#include <string>
#include <string_view>

namespace vantle::plugin {

// PLUGIN_UNIX_SOCKET_DIR, else TMPDIR, else "/tmp".
std::string SocketDirectory(std::string_view plugin_socket_dir, std::string_view tmpdir);

class UnixListener {
 public:
  // Creates the socket in `directory`; if `group` is not empty (a gid in decimal or a group
  // name) the file gets that group and mode 0660. Fails with the system's error, worded as Go's
  // net and os packages word it, leaving no file behind.
  static absl::StatusOr<std::unique_ptr<UnixListener>> Open(const std::string& directory,
                                                            std::string_view group);
  ~UnixListener();
  UnixListener(const UnixListener&) = delete;
  UnixListener& operator=(const UnixListener&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  // Stops listening and removes the socket file. Idempotent.
  void Close();
  // Removes the socket file and leaves the socket open, for a process about to end (its accept
  // loop may still be polling the socket). Close afterwards only closes it.
  void RemoveFile();

 private:
  UnixListener(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  int fd_;
  std::string path_;
  bool file_removed_ = false;
};

}  // namespace vantle::plugin
