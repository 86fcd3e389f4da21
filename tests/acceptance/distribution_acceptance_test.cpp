// The provider as users get it: installed by `make install`'s script under a HOME of its own, and
// packed by `make release`'s script and installed from a filesystem mirror, each found by an
// offline `terraform init` that records the package's hash in the lock file.
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "tests/acceptance/acceptance_test.h"
#include "tests/acceptance/files.h"
#include "tests/acceptance/release_packages.h"
#include "tests/acceptance/vantle_server.h"

namespace vantle::acceptance {
namespace {

// Any request for a provider that is not installed locally fails at once instead of going out.
const std::map<std::string, std::string> kOffline = {{"HTTPS_PROXY", "http://127.0.0.1:9"},
                                                     {"HTTP_PROXY", "http://127.0.0.1:9"}};

std::string ReadText(const std::string& path) { return ReadFileText(path).value_or(""); }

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
  EXPECT_FALSE(ReadElfFacts(package + "/" + executable_).symbols);

  const LockedProvider locked = InitAndPlan({});
  EXPECT_EQ(locked.version, version_);
  EXPECT_EQ(locked.hashes, std::vector<std::string>{H1HashOfDirectory(package)});
}

TEST_F(DistributionTest, ReleaseArchiveInstallsFromAPackedMirror) {
  const std::string dist = workspace_->Scratch("dist");
  const ShellResult release =
      RunReleaseScript(dist, {{HostTarget(), testsupport::ProviderBinary()}});
  ASSERT_EQ(release.status, 0) << release.output;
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
  EXPECT_FALSE(ReadElfFacts(unpacked + "/" + executable_).symbols);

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
