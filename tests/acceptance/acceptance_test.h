// The base of every acceptance test: a TerraformWorkspace around the Terraform CLI, or the test
// reported skipped (with the reason) where no CLI is found. A TF_ACC_TERRAFORM_PATH that names no
// executable fails the test instead: the user asked for a CLI that is not there.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/acceptance/terraform_workspace.h"

namespace vantle::acceptance {

// The token the fake servers of the acceptance tests accept.
inline constexpr const char* kToken = "acceptance-token";
// Sample data with one secret at the root of web-app/prod, for tests that need any answer.
inline constexpr const char* kSmallSample = R"({
  "token": "acceptance-token",
  "projects": {"web-app": {"prod": {"/": {"DB_HOST": "db.internal"}}}}
})";

class AcceptanceTest : public testing::Test {
 protected:
  // The provider is found through dev_overrides unless a test says otherwise.
  explicit AcceptanceTest(ProviderSource source = ProviderSource::kDevOverrides)
      : source_(source) {}

  void SetUp() override {
    const TerraformLocation terraform = FindTerraform();
    if (!terraform.path) {
      if (terraform.configured) GTEST_FAIL() << terraform.problem;
      GTEST_SKIP() << terraform.problem;
    }
    workspace_.emplace(*terraform.path, source_);
  }

  // Runs the CLI in the workspace; see TerraformWorkspace::Run.
  CliResult Terraform(const std::vector<std::string>& arguments,
                      const std::map<std::string, std::string>& extra = {}) {
    return workspace_->Run(arguments, extra);
  }

  // The outputs as `terraform output -json` prints them; the test fails when there are none.
  nlohmann::json Outputs() {
    CliResult result;
    nlohmann::json outputs = workspace_->Outputs(result);
    EXPECT_TRUE(outputs.is_object()) << result.Describe();
    return outputs;
  }

  ProviderSource source_;
  std::optional<TerraformWorkspace> workspace_;
};

}  // namespace vantle::acceptance
