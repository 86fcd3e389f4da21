#include "internal/httpclient/trust_sources.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "internal/text/pem_blocks.h"

namespace vantle::httpclient {
namespace {

constexpr const char* kNoCertificate = "holds no certificate";

struct FileId {
  dev_t device;
  ino_t inode;
  auto operator<=>(const FileId&) const = default;
};

FileId IdOf(const struct stat& status) { return {status.st_dev, status.st_ino}; }

std::string ErrorText(int error) { return std::system_category().message(error); }

// Where a location that does not exist is no news.
bool IsMissing(int error) { return error == ENOENT || error == ENOTDIR; }

// A regular file opened for reading. Opened without blocking, so that a FIFO where a certificate
// file belongs cannot stall the connection that looks for certificates.
class CaFile {
 public:
  CaFile(int dir_fd, const char* path) {
    fd_ = openat(dir_fd, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat status;
    if (fd_ < 0 || fstat(fd_, &status) != 0) {
      error_ = errno;
    } else if (!S_ISREG(status.st_mode)) {
      error_ = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    } else {
      id_ = IdOf(status);
      size_ = static_cast<size_t>(status.st_size);
    }
  }
  ~CaFile() {
    if (fd_ >= 0) close(fd_);
  }
  CaFile(const CaFile&) = delete;
  CaFile& operator=(const CaFile&) = delete;

  int error() const { return error_; }  // 0 while the file is usable
  FileId id() const { return id_; }

  // The whole text; nothing, and error() set, when reading fails.
  std::optional<std::string> Read() {
    if (error_ != 0) return std::nullopt;
    std::string text;
    text.reserve(size_);
    char buffer[16384];
    for (;;) {
      ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n > 0) {
        text.append(buffer, static_cast<size_t>(n));
      } else if (n == 0) {
        return text;
      } else if (errno != EINTR) {
        error_ = errno;
        return std::nullopt;
      }
    }
  }

 private:
  int fd_ = -1;
  int error_ = 0;
  FileId id_{};
  size_t size_ = 0;
};

// "1a2b3c4d.0": eight lower-case hexadecimal digits, a dot and a decimal number.
bool IsHashName(std::string_view name) {
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return name.size() >= 10 && name[8] == '.' && std::all_of(name.begin(), name.begin() + 8, hex) &&
         std::all_of(name.begin() + 9, name.end(), digit);
}

bool MayBeLink(unsigned char type) { return type == DT_LNK || type == DT_UNKNOWN; }

// The name a link points at when it is another name in the same directory ("abcd1234.0" ->
// "MyCA.pem"); nothing for anything else.
std::optional<std::string> SameDirectoryTarget(int dir_fd, const char* name) {
  char target[PATH_MAX];
  ssize_t n = readlinkat(dir_fd, name, target, sizeof target);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof target) return std::nullopt;
  std::string_view text(target, static_cast<size_t>(n));
  if (text.find('/') != std::string_view::npos) return std::nullopt;
  return std::string(text);
}

class Finder {
 public:
  explicit Finder(const TlsRoots& roots) : roots_(roots) {}

  TrustSources Find() && {
    if (!roots_.cert_file.empty()) {
      TryBundle(roots_.cert_file, "SSL_CERT_FILE");
    } else {
      for (const char* bundle : kSystemBundles) {
        if (TryBundle(roots_.system_root + bundle, "")) break;
      }
    }
    if (!roots_.cert_dirs.empty()) {
      for (const std::string& dir : roots_.cert_dirs) ReadDirectory(dir, "SSL_CERT_DIR");
    } else {
      for (const char* dir : kSystemCertDirs) ReadDirectory(roots_.system_root + dir, "");
    }
    return std::move(found_);
  }

 private:
  void PassOver(const std::string& path, int error, const char* variable) {
    if (*variable != '\0' || !IsMissing(error)) {
      found_.passed_over.push_back({path, ErrorText(error), variable});
    }
  }

  // Whether `path` was taken as the bundle.
  bool TryBundle(const std::string& path, const char* variable) {
    CaFile file(AT_FDCWD, path.c_str());
    // Another name of a bundle already read, which held no certificate then either.
    if (file.error() == 0 && read_.contains(file.id())) return false;
    std::optional<std::string> text = file.Read();
    if (!text) {
      PassOver(path, file.error(), variable);
      return false;
    }
    read_.insert(file.id());
    std::vector<std::string> ders = text::PemCertificateDers(*text);
    if (ders.empty()) {
      found_.passed_over.push_back({path, kNoCertificate, variable});
      return false;
    }
    found_.bundle = path;
    found_.bundle_certificates = ders.size();
    found_.ders = std::move(ders);
    return true;
  }

  void ReadDirectory(const std::string& path, const char* variable) {
    DIR* dir = opendir(path.c_str());
    struct stat status;
    if (dir == nullptr || fstat(dirfd(dir), &status) != 0) {
      PassOver(path, errno, variable);
      if (dir != nullptr) closedir(dir);
      return;
    }
    if (dirs_seen_.insert(IdOf(status)).second) {
      found_.dirs.push_back(path);
      ReadEntries(dir, path, /*named=*/*variable != '\0');
    }
    closedir(dir);
  }

  // A system directory with hash names is kept by c_rehash or update-ca-certificates, which name
  // every certificate there (the bundle often kept beside them holds the same ones), so the names
  // are all it takes. In a directory the user names, every file counts, named as it may be.
  void ReadEntries(DIR* dir, const std::string& path, bool named) {
    const int fd = dirfd(dir);
    bool hashed = false;
    std::set<std::string> reached;  // names that a hash link in the directory points at
    std::vector<std::pair<std::string, unsigned char>> others;
    while (const dirent* entry = readdir(dir)) {
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (!IsHashName(name)) {
        others.emplace_back(name, entry->d_type);
        continue;
      }
      hashed = true;
      if (!named) break;  // its names are all it takes
      if (MayBeLink(entry->d_type)) {
        if (auto target = SameDirectoryTarget(fd, entry->d_name))
          reached.insert(std::move(*target));
      }
    }
    if (hashed) found_.hashed_dirs.push_back(path);
    if (hashed && !named) return;
    // In name order, so that what is read does not depend on the order the directory lists.
    std::sort(others.begin(), others.end());
    for (const auto& [name, type] : others) {
      if (type == DT_DIR || reached.contains(name)) continue;
      // Another name of a file of this directory, which is read under its own name.
      if (MayBeLink(type) && SameDirectoryTarget(fd, name.c_str())) continue;
      CaFile file(fd, name.c_str());
      if (file.error() != 0 || !read_.insert(file.id()).second) continue;
      if (std::optional<std::string> text = file.Read()) {
        for (std::string& der : text::PemCertificateDers(*text))
          found_.ders.push_back(std::move(der));
      }
    }
  }

  const TlsRoots& roots_;
  TrustSources found_;
  std::set<FileId> read_;       // every file read, so that none is read twice
  std::set<FileId> dirs_seen_;  // every directory searched, so that none is searched twice
};

}  // namespace

TrustSources FindTrustSources(const TlsRoots& roots) { return Finder(roots).Find(); }

}  // namespace vantle::httpclient
