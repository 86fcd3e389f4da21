// A file where CA certificates are looked for, opened and read with care, since anyone who can
// write there may have put anything in its place: it is opened without blocking, so that a FIFO
// or a device cannot stall the reader; only a regular file is read; and no more than
// kMaxCaFileBytes of it, however large it says it is or grows while it is read. One owner.
#pragma once

#include <sys/stat.h>

#include <compare>
#include <cstddef>
#include <optional>
#include <string>

namespace vantle::httpclient {

// Far above any real bundle (a distribution's whole trust store is under 1 MiB).
inline constexpr size_t kMaxCaFileBytes = size_t{16} << 20;

// Which file a path reached, to tell two names of one file from two files.
struct FileId {
  dev_t device;
  ino_t inode;
  auto operator<=>(const FileId&) const = default;
};

FileId IdOf(const struct stat& status);

class CaFile {
 public:
  // Opens `path`, relative to the directory `dir_fd` (AT_FDCWD: the working directory).
  CaFile(int dir_fd, const char* path);
  ~CaFile();
  CaFile(const CaFile&) = delete;
  CaFile& operator=(const CaFile&) = delete;

  // Why the file cannot be read: the system's words ("No such file or directory", "Is a
  // directory"), "not a regular file" or "larger than 16777216 bytes"; "" while it can.
  const std::string& problem() const { return problem_; }
  // Whether something is there that could be opened, a file or not.
  bool opened() const { return opened_; }
  // Whether nothing is there (or a folder on the way is missing): the file does not exist.
  bool missing() const { return missing_; }
  // Whether what is there, if anything, is no regular file: a folder, a FIFO, a device.
  bool not_a_file() const { return not_a_file_; }
  // REQUIRES: problem() is empty.
  FileId id() const { return id_; }

  // The whole text; nothing, and problem() set, when reading fails or runs past the cap.
  std::optional<std::string> Read();

 private:
  int fd_ = -1;
  std::string problem_;
  bool opened_ = false;
  bool missing_ = false;
  bool not_a_file_ = false;
  FileId id_{};
  size_t size_ = 0;  // at most kMaxCaFileBytes
};

}  // namespace vantle::httpclient
