/*
 * Runs the release script through the shell, reads facts out of ELF executables and writes wrapper
 * scripts that Terraform starts as the provider. RunReleaseScript builds one command line from
 * quoted words and hands it to RunShell, which gives back the exit status and output. ReadElfFacts
 * works on a whole file held in memory, walking its program headers and then its section headers.
 * A file or folder that cannot be read gives an empty or default result there, not an exception.
 */
#include "tests/acceptance/release_packages.h"

#include <elf.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tests/acceptance/files.h"
#include "tests/acceptance/terraform_workspace.h"

namespace vantle::acceptance {
namespace {

// `text` quoted for /bin/sh.
std::string ShellQuoted(const std::string& text) {
  // Nothing is special to the shell inside single quotes except the quote itself, which closes the
  // string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Section `index`'s header, or a zeroed one past the end of `image`.
Elf64_Shdr SectionHeader(const std::string& image, const Elf64_Ehdr& header, size_t index) {
  Elf64_Shdr section{};
  const size_t at = header.e_shoff + index * sizeof section;
  if (at + sizeof section <= image.size()) std::memcpy(&section, image.data() + at, sizeof section);
  return section;
}

}  // namespace

std::string RepositoryVersion() {
  const std::string text = ReadFileText(std::string(VANTLE_SOURCE_DIR) + "/VERSION").value_or("");
  // Without a newline find gives npos and the whole text is kept, so "1.2.0" and "1.2.0\n" both
  // yield "1.2.0".
  return text.substr(0, text.find('\n'));
}

std::string Arm64ProviderBinary() {
  return std::filesystem::exists(VANTLE_ARM64_PROVIDER_BINARY) ? VANTLE_ARM64_PROVIDER_BINARY : "";
}

ShellResult RunShell(const std::string& command) {
  ShellResult result;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t count;
  // Reads to end of file before pclose, since a command with much output would otherwise block on
  // a full pipe or be cut off.
  while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    result.output.append(buffer, count);
  const int status = ::pclose(pipe);
  // A shell ended by a signal has no exit status, so the default of -1 stays.
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

ShellResult RunReleaseScript(const std::string& out_dir,
                             const std::map<std::string, std::string>& binaries,
                             const std::map<std::string, std::string>& environment) {
  // env adds the assignments to the inherited environment and then runs bash; with no entries it
  // simply runs bash.
  std::string command = "env";
  for (const auto& [name, value] : environment) command += " " + ShellQuoted(name + "=" + value);
  command += " bash " + ShellQuoted(std::string(VANTLE_SOURCE_DIR) + "/scripts/release.sh") + " " +
             ShellQuoted(RepositoryVersion()) + " " + ShellQuoted(out_dir);
  for (const auto& [target, binary] : binaries) command += " " + ShellQuoted(target + "=" + binary);
  return RunShell(command);
}

std::vector<std::string> DirectoryNames(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code error;
  // A folder that cannot be opened sets the error and yields an end iterator, so the result is
  // empty.
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

ElfFacts ReadElfFacts(const std::string& path) {
  ElfFacts facts;
  const std::string image = ReadFileText(path).value_or("");
  Elf64_Ehdr header;
  // The size test comes first because the magic and class bytes are read straight from the image.
  if (image.size() < sizeof header || image.compare(0, SELFMAG, ELFMAG) != 0 ||
      image[EI_CLASS] != ELFCLASS64) {
    return facts;
  }
  std::memcpy(&header, image.data(), sizeof header);
  facts.readable = true;
  facts.machine = header.e_machine;
  for (size_t i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr program{};
    const size_t at = header.e_phoff + i * sizeof program;
    // A program header past the end discards what was gathered, so a truncated file reports
    // readable as false.
    if (at + sizeof program > image.size()) return ElfFacts{};
    std::memcpy(&program, image.data() + at, sizeof program);
    facts.interpreter |= program.p_type == PT_INTERP;
    facts.dynamic |= program.p_type == PT_DYNAMIC;
  }
  const Elf64_Shdr names = SectionHeader(image, header, header.e_shstrndx);
  for (size_t i = 0; i < header.e_shnum; ++i) {
    // Section names are offsets into the string table section: with the table at 4096 and sh_name
    // 27, the name starts at byte 4123 and runs to the next NUL.
    const size_t at = names.sh_offset + SectionHeader(image, header, i).sh_name;
    if (at >= image.size()) continue;
    const std::string name(image.c_str() + at);
    facts.symbols |= name == ".symtab" || name.starts_with(".debug");
  }
  return facts;
}

void WritePluginWrapper(const std::string& dir, const std::string& command,
                        const std::string& cli_config) {
  std::filesystem::create_directories(dir);
  const std::string wrapper = dir + "/terraform-provider-vantle";
  // The command goes in unquoted so that it may be several words, such as an emulator and its
  // program. With exec it replaces the shell, so Terraform's signals and pipes reach it directly.
  WriteFileText(wrapper, "#!/bin/sh\nexec " + command + " \"$@\"\n");
  std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
  WriteFileText(cli_config, "provider_installation {\n  dev_overrides {\n    " +
                                HclString(kProviderSource) + " = " + HclString(dir) +
                                "\n  }\n  direct {}\n}\n");
}

}  // namespace vantle::acceptance
