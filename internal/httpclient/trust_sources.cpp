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

#include "internal/httpclient/ca_file.h"
#include "internal/text/pem_blocks.h"

namespace vantle::httpclient {
namespace {

constexpr const char* kNoCertificate = "holds no certificate";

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
  void PassOver(const std::string& path, std::string reason, bool missing, const char* variable) {
    if (*variable != '\0' || !missing)
      found_.passed_over.push_back({path, std::move(reason), variable});
  }

  // Whether `path` was taken as the bundle.
  bool TryBundle(const std::string& path, const char* variable) {
    CaFile file(AT_FDCWD, path.c_str());
    // Another name of a bundle already read, which held no certificate then either.
    if (file.problem().empty() && read_.contains(file.id())) return false;
    std::optional<std::string> text = file.Read();
    if (!text) {
      PassOver(path, file.problem(), file.missing(), variable);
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
      const int error = errno;
      PassOver(path, std::system_category().message(error), error == ENOENT || error == ENOTDIR,
               variable);
      if (dir != nullptr) closedir(dir);
      return;
    }
    if (dirs_seen_.insert(IdOf(status)).second) {
      found_.dirs.push_back(path);
      ReadEntries(dir, path, variable);
    }
    closedir(dir);
  }

  // A system directory with hash names is kept by c_rehash or update-ca-certificates, which name
  // every certificate there (the bundle often kept beside them holds the same ones), so the names
  // are all it takes. In a directory the user names, every file counts, named as it may be. A file
  // that cannot be read (too large, say) is passed over; what is no file (a folder, a FIFO) is no
  // news.
  void ReadEntries(DIR* dir, const std::string& path, const char* variable) {
    const bool named = *variable != '\0';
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
      if (file.problem().empty() && !read_.insert(file.id()).second) continue;
      if (std::optional<std::string> text = file.Read()) {
        for (std::string& der : text::PemCertificateDers(*text))
          found_.ders.push_back(std::move(der));
      } else if (!file.not_a_file()) {
        PassOver(path + "/" + name, file.problem(), false, variable);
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
