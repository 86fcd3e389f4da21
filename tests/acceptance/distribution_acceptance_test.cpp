// The provider as users get it: installed by `make install`'s script under a HOME of its own, and
// packed by `make release`'s script and installed from a filesystem mirror, each found by an
// offline `terraform init` that records the package's hash in the lock file.
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tests/acceptance/acceptance_test.h"
#include "tests/acceptance/files.h"
#include "tests/acceptance/vantle_server.h"

namespace vantle::acceptance {
namespace {

// Any request for a provider that is not installed locally fails at once instead of going out.
const std::map<std::string, std::string> kOffline = {{"HTTPS_PROXY", "http://127.0.0.1:9"},
                                                     {"HTTP_PROXY", "http://127.0.0.1:9"}};

std::string ReadText(const std::string& path) { return ReadFileText(path).value_or(""); }

// The version in the repository's VERSION file, which install and release are given.
std::string RepositoryVersion() {
  std::string text = ReadText(std::string(VANTLE_SOURCE_DIR) + "/VERSION");
  return text.substr(0, text.find('\n'));
}

// This machine's target as Terraform names it.
std::string HostTarget() {
  utsname machine;
  uname(&machine);
  const std::string arch = machine.machine;
  return std::string("linux_") + (arch == "x86_64" ? "amd64" : arch == "aarch64" ? "arm64" : arch);
}

// Runs a script of the repository with `arguments`; its output goes to the test's log.
int RunScript(const std::string& script, const std::string& arguments,
              const std::string& environment = "") {
  const std::string command =
      environment + " bash " + VANTLE_SOURCE_DIR + "/scripts/" + script + " " + arguments;
  return std::system(command.c_str());
}

// Whether the ELF file at `path` still has a symbol table or debugging sections.
bool HasSymbols(const std::string& path) {
  const std::string image = ReadText(path);
  Elf64_Ehdr header;
  if (image.size() < sizeof header) return true;
  std::memcpy(&header, image.data(), sizeof header);
  if (header.e_shoff + size_t{header.e_shnum} * sizeof(Elf64_Shdr) > image.size()) return true;
  const auto section = [&](size_t i) {
    Elf64_Shdr s;
    std::memcpy(&s, image.data() + header.e_shoff + i * sizeof s, sizeof s);
    return s;
  };
  const Elf64_Shdr names = section(header.e_shstrndx);
  for (size_t i = 0; i < header.e_shnum; ++i) {
    const size_t at = names.sh_offset + section(i).sh_name;
    if (at >= image.size()) return true;
    const std::string name(image.c_str() + at);
    if (name == ".symtab" || name.starts_with(".debug")) return true;
  }
  return false;
}

class DistributionTest : public AcceptanceTest {
 protected:
  DistributionTest() : AcceptanceTest(ProviderSource::kInstalled) {}

  // Configures the installed provider against a fake server, so that a plan reads through it.
  void WriteReadingConfig(const VantleServer& server) {
    workspace_->WriteConfig(RequiredProvider(version_) + ProviderBlock(server.Url(), kToken) + R"(
data "vantle_secrets" "app" {
  project     = "web-app"
  environment = "prod"
}
)");
  }

  // Runs the offline `terraform init` (with `arguments`) and a plan that reads through the
  // provider it installed; returns the lock file's entry for the provider.
  LockedProvider InitAndPlan(const std::vector<std::string>& arguments) {
    VantleServer server(kSmallSample);
    WriteReadingConfig(server);
    std::vector<std::string> init = {"init"};
    init.insert(init.end(), arguments.begin(), arguments.end());
    CliResult result = Terraform(init, kOffline);
    EXPECT_EQ(result.exit_status, 0) << result.Describe();
    EXPECT_TRUE(result.Shows("- Installed tools/vantle v" + version_ + " (unauthenticated)"))
        << result.Describe();
    CliResult plan = Terraform({"plan"});
    EXPECT_EQ(plan.exit_status, 0) << plan.Describe();
    EXPECT_EQ(server.requests().size(), 1u) << plan.Describe();
    auto lock = workspace_->LockFile();
    if (!lock || !lock->contains(kProviderSource)) {
      ADD_FAILURE() << "no lock file entry for " << kProviderSource;
      return {};
    }
    return lock->at(kProviderSource);
  }

  const std::string version_ = RepositoryVersion();
  const std::string executable_ = "terraform-provider-vantle_v" + version_;
};

TEST_F(DistributionTest, InitFindsTheProviderInstalledUnderHome) {
  ASSERT_EQ(RunScript("install.sh", testsupport::ProviderBinary() + " " + version_,
                      "PLUGINS_DIR= HOME=" + workspace_->home()),
            0);
  const std::string package = workspace_->home() +
                              "/.terraform.d/plugins/registry.terraform.io/tools/vantle/" +
                              version_ + "/" + HostTarget();
  ASSERT_TRUE(std::filesystem::exists(package + "/" + executable_));
  EXPECT_FALSE(HasSymbols(package + "/" + executable_));

  const LockedProvider locked = InitAndPlan({});
  EXPECT_EQ(locked.version, version_);
  EXPECT_EQ(locked.hashes, std::vector<std::string>{H1HashOfDirectory(package)});
}

TEST_F(DistributionTest, ReleaseArchiveInstallsFromAPackedMirror) {
  const std::string dist = workspace_->Scratch("dist");
  ASSERT_EQ(RunScript("release.sh", testsupport::ProviderBinary() + " " + version_ + " " + dist),
            0);
  const std::string prefix = "terraform-provider-vantle_" + version_;
  const std::string archive = prefix + "_" + HostTarget() + ".zip";
  const std::string manifest = prefix + "_manifest.json";
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dist)) {
    files.push_back(entry.path().filename());
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{prefix + "_SHA256SUMS", archive, manifest}));

  EXPECT_EQ(nlohmann::json::parse(ReadText(dist + "/" + manifest), nullptr, false),
            nlohmann::json::parse(R"({"version": 1, "metadata": {"protocol_versions": ["6.0"]}})"));
  // The zh: hash a registry would record for the archive.
  EXPECT_EQ(ReadText(dist + "/" + prefix + "_SHA256SUMS"),
            Sha256HexOfFile(dist + "/" + archive) + "  " + archive + "\n" +
                Sha256HexOfFile(dist + "/" + manifest) + "  " + manifest + "\n");

  // The archive holds the stripped executable alone, executable.
  const std::string unpacked = workspace_->Scratch("unpacked");
  ASSERT_EQ(std::system(("unzip -q " + dist + "/" + archive + " -d " + unpacked).c_str()), 0);
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(unpacked)) {
    entries.push_back(entry.path().filename());
  }
  EXPECT_EQ(entries, std::vector<std::string>{executable_});
  EXPECT_EQ(::access((unpacked + "/" + executable_).c_str(), X_OK), 0);
  EXPECT_FALSE(HasSymbols(unpacked + "/" + executable_));

  const std::string mirror = workspace_->Scratch("mirror");
  std::filesystem::create_directories(mirror + "/registry.terraform.io/tools/vantle");
  std::filesystem::copy_file(dist + "/" + archive,
                             mirror + "/registry.terraform.io/tools/vantle/" + archive);
  const LockedProvider locked = InitAndPlan({"-plugin-dir=" + mirror});
  EXPECT_EQ(locked.version, version_);
  // A local archive gets the h1: hash of its contents (a registry adds the zh: hashes of its
  // SHA256SUMS).
  EXPECT_EQ(locked.hashes, std::vector<std::string>{H1HashOfDirectory(unpacked)});
}

}  // namespace
}  // namespace vantle::acceptance
