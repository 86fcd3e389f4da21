#include "internal/httpclient/tls_roots.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace vantle::httpclient {
namespace {

std::optional<std::string> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return out.str();
}

// A link to a name in the same directory ("abcd1234.0" -> "MyCA.pem") only repeats a file that is
// read anyway.
bool IsSameDirectoryLink(const std::filesystem::directory_entry& entry) {
  std::error_code error;
  if (!entry.is_symlink(error)) return false;
  std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
  return !error && !target.has_parent_path();
}

std::string DirectoryCertificates(const std::string& dir) {
  std::error_code error;
  std::set<std::filesystem::path> files;  // sorted, so the result does not depend on readdir order
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    if (!IsSameDirectoryLink(entry)) files.insert(entry.path());
  }
  std::string pem;
  for (const auto& file : files) {
    if (std::optional<std::string> text = ReadFile(file)) pem += PemCertificates(*text);
  }
  return pem;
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

CurlTrust PrepareTrust(const TlsRoots& roots, std::string_view default_bundle) {
  CurlTrust trust;
  if (roots.cert_dirs.empty()) {
    if (!roots.cert_file.empty()) trust.ca_file = roots.cert_file;
    return trust;
  }
  std::string bundle = roots.cert_file.empty() ? std::string(default_bundle) : roots.cert_file;
  std::string pem = PemCertificates(ReadFile(bundle).value_or(""));
  for (const std::string& dir : roots.cert_dirs) pem += DirectoryCertificates(dir);
  trust.ca_blob = std::move(pem);
  trust.no_ca_path = true;
  return trust;
}

std::string PemCertificates(std::string_view pem) {
  static constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  static constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  std::string out;
  for (size_t begin = pem.find(kBegin); begin != std::string_view::npos;
       begin = pem.find(kBegin, begin)) {
    size_t end = pem.find(kEnd, begin + kBegin.size());
    if (end == std::string_view::npos) break;
    end += kEnd.size();
    out.append(pem.substr(begin, end - begin));
    out.push_back('\n');
    begin = end;
  }
  return out;
}

}  // namespace vantle::httpclient
