/*
 * Parses a Terraform lock file line by line into a map of providers, and recomputes from files on
 * disk the hashes that such a file records. Both hash functions go through one helper that returns
 * the raw digest, which is then encoded as hex or base64. An unreadable file gives nullopt or an
 * empty string.
 */
#include "tests/acceptance/lock_file.h"

#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/acceptance/files.h"
#include "tests/support/base64.h"

namespace vantle::acceptance {
namespace {

std::string Sha256(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<const char*>(digest), size);
}

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  // The unsigned type keeps bytes above 0x7F from becoming negative indexes; 0xAF gives "af".
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 0xF];
  }
  return out;
}

std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t") + 1 - begin);
}

// The text between the first pair of double quotes in `line`.
std::string Quoted(const std::string& line) {
  // For version = "1.2.3" the quotes are at 10 and 16, so five characters from 11 are returned.
  const size_t open = line.find('"');
  const size_t close = line.find('"', open + 1);
  if (open == std::string::npos || close == std::string::npos) return "";
  return line.substr(open + 1, close - open - 1);
}

}  // namespace

std::optional<std::map<std::string, LockedProvider>> ReadLockFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::map<std::string, LockedProvider> providers;
  LockedProvider* current = nullptr;
  bool in_hashes = false;
  for (std::string raw; std::getline(in, raw);) {
    const std::string line = Trim(raw);
    if (line.starts_with("provider ")) {
      // The pointer stays valid while later blocks are added, because std::map does not move its
      // elements.
      current = &providers[Quoted(line)];
    } else if (current == nullptr) {
      continue;
    } else if (in_hashes) {
      // Until the closing bracket each line counts as one hash; Quoted leaves out the trailing
      // comma.
      if (line.starts_with("]"))
        in_hashes = false;
      else
        current->hashes.push_back(Quoted(line));
    } else if (line.starts_with("version ")) {
      current->version = Quoted(line);
    } else if (line.starts_with("constraints ")) {
      current->constraints = Quoted(line);
    } else if (line.starts_with("hashes ")) {
      in_hashes = true;
    } else if (line == "}") {
      current = nullptr;
    }
  }
  return providers;
}

std::string Sha256HexOfFile(const std::string& path) {
  auto bytes = ReadFileText(path);
  return bytes ? Hex(Sha256(*bytes)) : "";
}

std::string H1HashOfDirectory(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) {
      names.push_back(std::filesystem::relative(entry.path(), dir).generic_string());
    }
  }
  // Directory iteration has no fixed order, and the final hash depends on the order of the lines.
  std::sort(names.begin(), names.end());
  std::string summary;
  for (const std::string& name : names) {
    auto bytes = ReadFileText(dir + "/" + name);
    if (!bytes) return "";
    summary += Hex(Sha256(*bytes)) + "  " + name + "\n";
  }
  // The summary holds hex digests, but its own digest is encoded from the raw bytes.
  return "h1:" + testsupport::Base64(Sha256(summary));
}

}  // namespace vantle::acceptance
