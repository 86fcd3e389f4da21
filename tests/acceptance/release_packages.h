// The release as `make release` makes it, for the acceptance tests: scripts/release.sh run on the
// executables just built (linux_amd64, and linux_arm64 cross-built beside them), the zips
// unpacked, and what an ELF file says about how it loads. Plugin wrappers that Terraform starts in
// place of the provider, to run a released executable elsewhere (under qemu, in another root).
// Free functions; one test at a time per folder.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vantle::acceptance {

// The version in the repository's VERSION file, which releases are made with.
std::string RepositoryVersion();

// The arm64 provider built beside the tests' build folder; empty when it is not there.
std::string Arm64ProviderBinary();

// A command's exit status (-1 when it did not exit) and its standard output and error, merged.
struct ShellResult {
  int status = -1;
  std::string output;
};

// Runs `command` with /bin/sh.
ShellResult RunShell(const std::string& command);

// scripts/release.sh VERSION OUT_DIR TARGET=BINARY..., each environment entry set for it alone.
ShellResult RunReleaseScript(const std::string& out_dir,
                             const std::map<std::string, std::string>& binaries,
                             const std::map<std::string, std::string>& environment = {});

// The names of the entries of `dir`, sorted.
std::vector<std::string> DirectoryNames(const std::string& dir);

// How an ELF executable loads.
struct ElfFacts {
  bool readable = false;
  uint16_t machine = 0;      // e_machine: EM_X86_64, EM_AARCH64
  bool interpreter = false;  // a PT_INTERP program header: a dynamic loader is asked for
  bool dynamic = false;      // a PT_DYNAMIC program header: shared libraries may be needed
  bool symbols = false;      // a .symtab or .debug* section
};

ElfFacts ReadElfFacts(const std::string& path);

// Writes an executable script `dir`/terraform-provider-vantle that runs `command` with the
// plugin's arguments appended, and a CLI configuration at `cli_config` whose dev_overrides take
// the provider from `dir`.
void WritePluginWrapper(const std::string& dir, const std::string& command,
                        const std::string& cli_config);

}  // namespace vantle::acceptance
