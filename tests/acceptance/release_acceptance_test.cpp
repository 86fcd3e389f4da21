// `make release`'s packages as users meet them: both platforms' zips of static executables, their
// SHA256SUMS signed when a key is named, a lock file that Terraform writes from them for both
// platforms, and the arm64 executable driven by the (amd64) Terraform CLI under qemu-user.
#include <elf.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/acceptance/acceptance_test.h"
#include "tests/acceptance/files.h"
#include "tests/acceptance/lock_file.h"
#include "tests/acceptance/release_packages.h"
#include "tests/acceptance/vantle_server.h"
#include "tests/support/plugin_client.h"

namespace vantle::acceptance {
namespace {

// These constants are initialized in the order written, so each must stay below the ones it is
// built from. For version 1.2.3 the packages start with "terraform-provider-vantle_1.2.3", while
// the executable inside has a "v" before the number.
const std::string kVersion = RepositoryVersion();
const std::string kPrefix = "terraform-provider-vantle_" + kVersion;
const std::string kExecutable = "terraform-provider-vantle_v" + kVersion;
const std::string kManifest = kPrefix + "_manifest.json";
const std::string kSums = kPrefix + "_SHA256SUMS";
const std::string kSignature = kSums + ".sig";

std::string Zip(const std::string& target) { return kPrefix + "_" + target + ".zip"; }

// Gives each test the two provider binaries and a dist folder that starts without a release: a
// test calls Release itself, with the environment it needs, and then looks into dist_ and
// Unpacked.
class ReleaseTest : public AcceptanceTest {
 protected:
  ReleaseTest() : AcceptanceTest(ProviderSource::kInstalled) {}

  void SetUp() override {
    AcceptanceTest::SetUp();
    // A skip or a fatal failure in the base SetUp returns only from that function, so it has to be
    // checked before workspace_ is used here.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_FALSE(Arm64ProviderBinary().empty())
        << VANTLE_ARM64_PROVIDER_BINARY << " is missing: make build-arm64 builds it";
    binaries_ = {{"linux_amd64", testsupport::ProviderBinary()},
                 {"linux_arm64", Arm64ProviderBinary()}};
    dist_ = workspace_->Scratch("dist");
  }

  // Packs both platforms into dist_ (with `environment`) and unpacks each zip made.
  ShellResult Release(const std::map<std::string, std::string>& environment = {}) {
    // The result is handed back unchecked, so a test can also expect a failure. The loop then
    // passes over zips that were not made.
    ShellResult result = RunReleaseScript(dist_, binaries_, environment);
    for (const auto& [target, binary] : binaries_) {
      if (std::filesystem::exists(dist_ + "/" + Zip(target))) {
        EXPECT_EQ(
            RunShell("unzip -q " + dist_ + "/" + Zip(target) + " -d " + Unpacked(target)).status,
            0);
      }
    }
    return result;
  }

  // The folder `target`'s zip is unpacked into.
  std::string Unpacked(const std::string& target) const {
    // Release and the tests each ask for this path, so the same target must lead to the same
    // folder every time.
    return workspace_->Scratch("unpacked-" + target);
  }

  std::map<std::string, std::string> binaries_;
  std::string dist_;
};

TEST_F(ReleaseTest, BothPlatformsAreStrippedStaticExecutablesUnderOneUnsignedSums) {
  const ShellResult release = Release();
  ASSERT_EQ(release.status, 0) << release.output;
  EXPECT_NE(release.output.find("release: GPG_FINGERPRINT is not set: " + kSums + " is not signed"),
            std::string::npos)
      << release.output;
  // The names are listed in byte order, where capitals come first: "_SHA256SUMS", then
  // "_linux_...", then "_manifest.json".
  EXPECT_EQ(DirectoryNames(dist_),
            (std::vector<std::string>{kSums, Zip("linux_amd64"), Zip("linux_arm64"), kManifest}));
  // Compares the whole text, so an additional line, another order or a single blank between hash
  // and name fails. The manifest is covered by the sums as well as the zips.
  EXPECT_EQ(ReadFileText(dist_ + "/" + kSums),
            Sha256HexOfFile(dist_ + "/" + Zip("linux_amd64")) + "  " + Zip("linux_amd64") + "\n" +
                Sha256HexOfFile(dist_ + "/" + Zip("linux_arm64")) + "  " + Zip("linux_arm64") +
                "\n" + Sha256HexOfFile(dist_ + "/" + kManifest) + "  " + kManifest + "\n");

  const std::map<std::string, uint16_t> machines = {{"linux_amd64", EM_X86_64},
                                                    {"linux_arm64", EM_AARCH64}};
  for (const auto& [target, machine] : machines) {
    EXPECT_EQ(DirectoryNames(Unpacked(target)), std::vector<std::string>{kExecutable}) << target;
    const ElfFacts facts = ReadElfFacts(Unpacked(target) + "/" + kExecutable);
    ASSERT_TRUE(facts.readable) << target;
    EXPECT_EQ(facts.machine, machine) << target;
    // The interpreter and the dynamic section are checked apart because a static
    // position-independent executable has no interpreter but still has a dynamic section.
    EXPECT_FALSE(facts.interpreter) << target << ": asks for a dynamic loader";
    EXPECT_FALSE(facts.dynamic) << target << ": has a dynamic section";
    EXPECT_FALSE(facts.symbols) << target << ": not stripped";
  }
}

// A throw-away key in a GNUPGHOME of the test's own signs; gpg verifies the signature and refuses
// it for sums that were changed after. A fingerprint of no key in the keyring fails the release
// with gpg's words, and leaves neither a signature nor sums that were not signed.
TEST_F(ReleaseTest, SumsAreSignedByTheKeyGpgFingerprintNames) {
  const std::string home = workspace_->Scratch("gnupg");
  std::filesystem::create_directories(home);
  // Replaces the permissions with 0700; gpg warns about a home folder that others can access.
  std::filesystem::permissions(home, std::filesystem::perms::owner_all);
  const std::string gpg = "GNUPGHOME=" + home + " gpg --batch ";
  // gpg starts an agent in the background for this home. The destructor stops it even when a
  // failed ASSERT leaves the test early.
  struct AgentStopper {
    std::string gpgconf;
    ~AgentStopper() { RunShell(gpgconf + " --kill all"); }
  } stop_agent{"GNUPGHOME=" + home + " gpgconf"};
  // The empty passphrase lets gpg create and use the key without a prompt.
  ASSERT_EQ(
      RunShell(gpg + "--passphrase '' --quick-gen-key 'Release Test <release@example.invalid>' "
                     "ed25519 sign 1d")
          .status,
      0);
  // Prints only the fingerprint field of the "fpr" records. The first line is kept, and the size
  // check below stops the test if it is not a 40-digit fingerprint, for example when nothing was
  // listed.
  const ShellResult listed = RunShell(
      gpg + "--with-colons --list-secret-keys | sed -n 's/^fpr:*\\([0-9A-F]*\\):*$/\\1/p'");
  const std::string fingerprint = listed.output.substr(0, listed.output.find('\n'));
  ASSERT_EQ(fingerprint.size(), 40u) << listed.output;

  const ShellResult release = Release({{"GNUPGHOME", home}, {"GPG_FINGERPRINT", fingerprint}});
  ASSERT_EQ(release.status, 0) << release.output;
  EXPECT_EQ(DirectoryNames(dist_), (std::vector<std::string>{kSums, kSignature, Zip("linux_amd64"),
                                                             Zip("linux_arm64"), kManifest}));
  const std::string signature = ReadFileText(dist_ + "/" + kSignature).value_or("");
  ASSERT_FALSE(signature.empty());
  EXPECT_FALSE(signature.starts_with("-----BEGIN")) << "an armored signature, not a binary one";
  const ShellResult verified =
      RunShell(gpg + "--verify " + dist_ + "/" + kSignature + " " + dist_ + "/" + kSums);
  EXPECT_EQ(verified.status, 0) << verified.output;
  EXPECT_NE(verified.output.find("Good signature"), std::string::npos) << verified.output;

  // One more newline at the end is enough to make the signed bytes differ.
  const std::string changed = workspace_->Scratch("changed-sums");
  WriteFileText(changed, ReadFileText(dist_ + "/" + kSums).value_or("") + "\n");
  EXPECT_NE(RunShell(gpg + "--verify " + dist_ + "/" + kSignature + " " + changed).status, 0);

  // Releases into the same dist_, which still holds the signed release, so the empty listing below
  // shows that the earlier files are gone too.
  const ShellResult unknown = Release(
      {{"GNUPGHOME", home}, {"GPG_FINGERPRINT", "0123456789ABCDEF0123456789ABCDEF01234567"}});
  EXPECT_NE(unknown.status, 0) << unknown.output;
  EXPECT_NE(unknown.output.find("No secret key"), std::string::npos) << unknown.output;
  EXPECT_EQ(DirectoryNames(dist_), std::vector<std::string>{});
}

// The lock file of `terraform providers lock` from the release zips in a filesystem mirror holds
// the h1: hash of each platform's package.
TEST_F(ReleaseTest, LockFileFromTheZipsHoldsBothPlatforms) {
  const ShellResult release = Release();
  ASSERT_EQ(release.status, 0) << release.output;
  const std::string mirror = workspace_->Scratch("mirror");
  // A filesystem mirror is laid out as host, namespace and type, with the zips directly in the
  // last folder under their published names.
  const std::string packages = mirror + "/registry.terraform.io/tools/vantle";
  std::filesystem::create_directories(packages);
  for (const std::string target : {"linux_amd64", "linux_arm64"}) {
    std::filesystem::copy_file(dist_ + "/" + Zip(target), packages + "/" + Zip(target));
  }
  // Asks for exactly the version just packed, which is the one the mirror holds.
  workspace_->WriteConfig(RequiredProvider(kVersion));
  const CliResult lock = Terraform({"providers", "lock", "-fs-mirror=" + mirror,
                                    "-platform=linux_amd64", "-platform=linux_arm64"});
  ASSERT_EQ(lock.exit_status, 0) << lock.Describe();
  const auto locked = workspace_->LockFile();
  ASSERT_TRUE(locked && locked->contains(kProviderSource)) << lock.Describe();
  EXPECT_EQ(locked->at(kProviderSource).version, kVersion);
  std::vector<std::string> expected = {H1HashOfDirectory(Unpacked("linux_amd64")),
                                       H1HashOfDirectory(Unpacked("linux_arm64"))};
  // Both lists are sorted, so the order in the lock file does not matter, but their contents must
  // match exactly: a hash of another kind, such as "zh:", would fail the comparison.
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> hashes = locked->at(kProviderSource).hashes;
  std::sort(hashes.begin(), hashes.end());
  EXPECT_EQ(hashes, expected);
  // With two equal hashes, the comparison above could not tell the platforms apart.
  EXPECT_NE(expected[0], expected[1]);
}

// Terraform starts a wrapper as the plugin, which runs the released arm64 executable under
// qemu-aarch64-static; one read goes end to end.
TEST_F(ReleaseTest, Arm64ExecutableReadsUnderQemu) {
  const ShellResult release = Release();
  ASSERT_EQ(release.status, 0) << release.output;
  const std::string cli_config = workspace_->Scratch("qemu.tfrc");
  // Terraform itself runs natively; only the command in the wrapper goes through the emulator. The
  // CLI configuration written here takes effect through TF_CLI_CONFIG_FILE, so that must be set
  // before Terraform runs.
  WritePluginWrapper(workspace_->Scratch("plugins"),
                     "qemu-aarch64-static " + Unpacked("linux_arm64") + "/" + kExecutable,
                     cli_config);
  workspace_->environment()["TF_CLI_CONFIG_FILE"] = cli_config;
  // The server has to exist before the configuration is written, because its URL goes into the
  // provider block.
  VantleServer server(kSmallSample);
  workspace_->WriteConfig(RequiredProvider() + ProviderBlock(server.Url(), kToken) + R"(
data "vantle_secrets" "app" {
  project     = "web-app"
  environment = "prod"
}

output "host" {
  value = nonsensitive(data.vantle_secrets.app.values["DB_HOST"])
}
)");
  const CliResult apply = Terraform({"apply", "-auto-approve"});
  EXPECT_EQ(apply.exit_status, 0) << apply.Describe();
  // The data source's arguments are known from the start, so Terraform reads it while planning and
  // does not read it again while applying: one request in all.
  EXPECT_EQ(server.requests().size(), 1u) << apply.Describe();
  EXPECT_EQ(Outputs()["host"]["value"], "db.internal");
}

}  // namespace
}  // namespace vantle::acceptance
