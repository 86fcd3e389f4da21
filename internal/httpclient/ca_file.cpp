/*
 * Checks the file through the descriptor it has opened, not through its path, so what was checked
 * is what is read. A non-empty problem_ marks failure: the constructor or Read sets it, and Read
 * then returns nothing. Read never rewinds, so it gives the whole text only once.
 */
#include "internal/httpclient/ca_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vantle::httpclient {
namespace {

std::string TooLarge() { return "larger than " + std::to_string(kMaxCaFileBytes) + " bytes"; }

}  // namespace

FileId IdOf(const struct stat& status) { return {status.st_dev, status.st_ino}; }

CaFile::CaFile(int dir_fd, const char* path) {
  fd_ = openat(dir_fd, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  struct stat status;
  if (fd_ < 0 || fstat(fd_, &status) != 0) {
    // Saved at once, since later library calls may change errno. If fstat failed, fd_ stays open
    // until the destructor.
    const int error = errno;
    missing_ = not_a_file_ = error == ENOENT || error == ENOTDIR;
    problem_ = std::system_category().message(error);
    return;
  }
  opened_ = true;
  if (S_ISDIR(status.st_mode)) {
    not_a_file_ = true;
    problem_ = std::system_category().message(EISDIR);
  } else if (!S_ISREG(status.st_mode)) {
    not_a_file_ = true;
    problem_ = "not a regular file";
  } else if (status.st_size < 0 || static_cast<size_t>(status.st_size) > kMaxCaFileBytes) {
    problem_ = TooLarge();
  } else {
    id_ = IdOf(status);
    size_ = static_cast<size_t>(status.st_size);
  }
}

CaFile::~CaFile() {
  if (fd_ >= 0) close(fd_);
}

std::optional<std::string> CaFile::Read() {
  if (!problem_.empty()) return std::nullopt;
  std::string text;
  text.reserve(size_);
  char buffer[16384];
  for (;;) {
    ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      // The file grew since it was opened.
      if (static_cast<size_t>(n) > kMaxCaFileBytes - text.size()) {
        // text never exceeds the cap, so the subtraction cannot wrap: with 10 bytes left, a read
        // of 10 is kept and one of 11 refused.
        problem_ = TooLarge();
        return std::nullopt;
      }
      text.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      return text;
    } else if (errno != EINTR) {
      problem_ = std::system_category().message(errno);
      return std::nullopt;
    }
  }
}

}  // namespace vantle::httpclient
