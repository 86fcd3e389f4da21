#include "internal/httpclient/tls_roots.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace vantle::httpclient {
namespace {

namespace fs = std::filesystem;

// "1a2b3c4d.0": eight lower-case hexadecimal digits, a dot and a decimal number.
bool IsHashName(const std::string& name) {
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return name.size() >= 10 && name[8] == '.' && std::all_of(name.begin(), name.begin() + 8, hex) &&
         std::all_of(name.begin() + 9, name.end(), digit);
}

// The name a link in the same directory points at ("abcd1234.0" -> "MyCA.pem"); "" for anything
// else.
std::string SameDirectoryTarget(const fs::directory_entry& entry) {
  std::error_code error;
  if (!entry.is_symlink(error)) return "";
  fs::path target = fs::read_symlink(entry.path(), error);
  return !error && !target.has_parent_path() ? target.string() : "";
}

// The files of a directory that are not merely links to another file of it, sorted so that the
// result does not depend on the order in which the directory lists them.
std::vector<std::string> DirectoryFiles(const std::string& dir) {
  std::error_code error;
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    if (SameDirectoryTarget(entry).empty()) files.insert(entry.path().string());
  }
  return {files.begin(), files.end()};
}

}  // namespace

TlsRoots TlsRoots::FromEnvironment(const Getenv& getenv) {
  TlsRoots roots;
  roots.cert_file = getenv("SSL_CERT_FILE");
  std::string dirs = getenv("SSL_CERT_DIR");
  for (size_t begin = 0; !dirs.empty() && begin <= dirs.size();) {
    size_t colon = dirs.find(':', begin);
    if (colon == std::string::npos) colon = dirs.size();
    if (colon > begin) roots.cert_dirs.push_back(dirs.substr(begin, colon - begin));
    begin = colon + 1;
  }
  return roots;
}

TrustSources ResolveTrustSources(const TlsRoots& roots) {
  TrustSources sources;
  sources.files.push_back(roots.cert_file.empty() ? kSystemBundle : roots.cert_file);
  if (roots.cert_dirs.empty()) {
    sources.hashed_dirs.push_back(kSystemCertDir);
    return sources;
  }
  for (const std::string& dir : roots.cert_dirs) {
    if (IsHashedDirectory(dir)) {
      sources.hashed_dirs.push_back(dir);
    } else {
      for (std::string& file : DirectoryFiles(dir)) sources.files.push_back(std::move(file));
    }
  }
  return sources;
}

bool IsHashedDirectory(const std::string& dir) {
  std::error_code error;
  std::set<std::string> names, reached;
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    std::string name = entry.path().filename().string();
    if (!IsHashName(name)) {
      names.insert(name);
    } else if (std::string target = SameDirectoryTarget(entry); !target.empty()) {
      reached.insert(target);
    }
  }
  if (error) return false;
  for (const std::string& name : names) {
    if (!reached.contains(name)) return false;
  }
  return true;
}

}  // namespace vantle::httpclient
