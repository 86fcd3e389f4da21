// A Terraform working folder for one acceptance test: a temporary folder holding the
// configuration, a HOME of its own and a CLI configuration file that either points Terraform at the
// provider just built (dev_overrides, no `terraform init`) or leaves it to find installed
// providers. Every run gets exactly the workspace's environment (nothing of the test's own but
// PATH, TMPDIR and sanitizer options), so the user's Terraform settings and VANTLE_* variables
// never leak in. Readers for the state file, `terraform output -json` and the lock file. One owner.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/acceptance/lock_file.h"
#include "tests/acceptance/terraform_cli.h"
#include "tests/support/temp_dir.h"

namespace vantle::acceptance {

// The provider's source address, as configurations and lock files name it.
inline constexpr const char* kProviderSource = "registry.terraform.io/tools/vantle";

// How Terraform finds the provider.
enum class ProviderSource {
  kDevOverrides,  // the build folder of $VANTLE_PROVIDER_BINARY, through dev_overrides
  kInstalled,     // wherever it was installed: no provider_installation block at all
};

// How long one run may take before it is killed and reported.
inline constexpr std::chrono::seconds kRunLimit{120};

class TerraformWorkspace {
 public:
  TerraformWorkspace(std::string terraform, ProviderSource source);

  // The configuration's folder, in which every run works (-chdir).
  std::string dir() const { return root_.File("config"); }
  // The HOME of every run.
  std::string home() const { return root_.File("home"); }
  // A path in the temporary folder outside the configuration's, for the test's own files.
  std::string Scratch(const std::string& name) const { return root_.File(name); }

  // Writes `text` as main.tf.
  void WriteConfig(std::string_view text) const { WriteFile("main.tf", text); }
  // Writes a file of the configuration's folder.
  void WriteFile(const std::string& name, std::string_view text) const;

  // The environment of every run; a test may add to it (VANTLE_TOKEN, ...).
  std::map<std::string, std::string>& environment() { return environment_; }

  // Starts `terraform -chdir=DIR ARGUMENTS` with the environment plus `extra`. Null when it cannot.
  std::unique_ptr<CliRun> Start(const std::vector<std::string>& arguments,
                                const std::map<std::string, std::string>& extra = {}) const;
  // Runs it to the end (killed after `limit`).
  CliResult Run(const std::vector<std::string>& arguments,
                const std::map<std::string, std::string>& extra = {},
                std::chrono::milliseconds limit = kRunLimit) const;

  // terraform.tfstate; null when there is none or it does not parse.
  nlohmann::json State() const;
  // The outputs as `terraform output -json` prints them; null (with `result` telling why) when the
  // run fails or prints no JSON.
  nlohmann::json Outputs(CliResult& result) const;
  // Every file inside the saved plan `name` (a zip archive), uncompressed and joined: where a
  // text in the plan can be looked for. nullopt when it cannot be unpacked.
  std::optional<std::string> SavedPlanContents(const std::string& name) const;
  // .terraform.lock.hcl.
  std::optional<std::map<std::string, LockedProvider>> LockFile() const {
    return ReadLockFile(dir() + "/.terraform.lock.hcl");
  }

 private:
  testsupport::TempDir root_;
  std::string terraform_;
  std::map<std::string, std::string> environment_;
};

// The attributes of the resource instance at `address` in `state` ("data.vantle_secrets.app",
// "terraform_data.p", "data.vantle_secrets.many[3]"); null when there is none.
nlohmann::json InstanceAttributes(const nlohmann::json& state, std::string_view address);

// `text` as an HCL quoted string (escapes, and no template interpolation).
std::string HclString(std::string_view text);

// The terraform block that names the provider's source, with a version constraint if given.
std::string RequiredProvider(std::string_view version = "");

// A provider block with `endpoint` and `token` written in it.
std::string ProviderBlock(std::string_view endpoint, std::string_view token);

}  // namespace vantle::acceptance
