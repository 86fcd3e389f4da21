// Terraform's dependency lock file (.terraform.lock.hcl) read back for tests, and the two package
// hashes it records, computed independently: "h1:" hashes the files a package holds (the sorted
// list of "<sha256 hex>  <relative name>" lines, SHA-256 again, base64), "zh:" is the SHA-256 of
// the zip archive as published. Pure functions.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantle::acceptance {

struct LockedProvider {
  std::string version;
  std::string constraints;
  std::vector<std::string> hashes;
};

// The providers of the lock file at `path`, by source address; nullopt when it cannot be read.
// Reads the file as Terraform formats it: one attribute per line, one hash per line.
std::optional<std::map<std::string, LockedProvider>> ReadLockFile(const std::string& path);

// The SHA-256 of a file's bytes in lower-case hex; empty when it cannot be read.
std::string Sha256HexOfFile(const std::string& path);

// "h1:" and the hash of the regular files under `dir`, named relative to it with "/"; empty when
// a file cannot be read.
std::string H1HashOfDirectory(const std::string& dir);

}  // namespace vantle::acceptance
