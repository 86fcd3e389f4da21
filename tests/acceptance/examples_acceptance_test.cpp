// The example configurations under the real Terraform CLI: every folder is formatted and valid as
// it stands, and the data source's example reads with its endpoint and token taken from
// VANTLE_ENDPOINT and VANTLE_TOKEN alone, as it says.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/acceptance/acceptance_test.h"
#include "tests/acceptance/files.h"
#include "tests/acceptance/vantle_server.h"

namespace vantle::acceptance {
namespace {

namespace fs = std::filesystem;

const std::string kExamples = std::string(VANTLE_SOURCE_DIR) + "/examples";

// The folders under examples/ that hold a configuration (a .tf file), sorted.
std::vector<fs::path> ExampleFolders() {
  std::vector<fs::path> folders;
  for (const auto& entry : fs::recursive_directory_iterator(kExamples)) {
    if (entry.is_regular_file() && entry.path().extension() == ".tf" &&
        std::find(folders.begin(), folders.end(), entry.path().parent_path()) == folders.end()) {
      folders.push_back(entry.path().parent_path());
    }
  }
  std::sort(folders.begin(), folders.end());
  return folders;
}

// `terraform validate` leaves out a provider block that no block uses, unchecked; this one uses the
// default provider configuration, so that the provider's own example is checked too.
constexpr const char* kProviderUser = R"(data "vantle_secrets" "validate_provider_block" {
  project     = "web-app"
  environment = "prod"
}
)";

using ExamplesTest = AcceptanceTest;

// Each folder copied whole into a workspace of its own, where the provider just built gives
// `terraform validate` its schema.
TEST_F(ExamplesTest, EveryExampleIsFormattedAndValid) {
  const std::vector<fs::path> folders = ExampleFolders();
  ASSERT_FALSE(folders.empty());
  const std::string terraform = *FindTerraform().path;
  for (const fs::path& folder : folders) {
    TerraformWorkspace workspace(terraform, ProviderSource::kDevOverrides);
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.is_regular_file())
        fs::copy_file(entry.path(), workspace.dir() + "/" + entry.path().filename().string());
    }
    CliResult fmt = workspace.Run({"fmt", "-check", "-diff"});
    EXPECT_EQ(fmt.exit_status, 0) << folder << "\n" << fmt.Describe();
    workspace.WriteFile("validate_provider_block.tf", kProviderUser);
    CliResult validate = workspace.Run({"validate"});
    EXPECT_EQ(validate.exit_status, 0) << folder << "\n" << validate.Describe();
  }
}

// The example applied against its sample data with only the two variables set: the provider
// block that writes nothing leaves the endpoint to VANTLE_ENDPOINT.
TEST_F(ExamplesTest, DataSourceExampleReadsWithEndpointAndTokenFromTheEnvironment) {
  const std::string folder = kExamples + "/data-sources/vantle_secrets/";
  const std::string sample_text = ReadFileText(folder + "fake-vantle-secrets.json").value_or("");
  const std::string config = ReadFileText(folder + "data-source.tf").value_or("");
  ASSERT_FALSE(sample_text.empty() || config.empty());
  const nlohmann::json sample = nlohmann::json::parse(sample_text);
  VantleServer server(sample_text);
  workspace_->WriteConfig(config);
  workspace_->environment()["VANTLE_ENDPOINT"] = server.Url();
  workspace_->environment()["VANTLE_TOKEN"] = sample.at("token");

  CliResult apply = Terraform({"apply", "-auto-approve"});
  ASSERT_EQ(apply.exit_status, 0) << apply.Describe();
  EXPECT_EQ(server.Targets(),
            std::vector<std::string>{
                "/api/resolve?env=prod&folder=%2Fdatabase&includeRoot=1&project=web-app"});
  nlohmann::json outputs = Outputs();
  EXPECT_EQ(outputs["database_password"]["value"],
            sample.at("projects").at("web-app").at("prod").at("/database").at("DB_PASSWORD"));
  EXPECT_EQ(outputs["secret_names"]["value"],
            nlohmann::json({"DB_HOST", "DB_PASSWORD", "DB_USER", "FEATURE_FLAGS", "LOG_LEVEL"}));
}

}  // namespace
}  // namespace vantle::acceptance
