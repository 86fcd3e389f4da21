// The ephemeral vantle_secrets under the real Terraform CLI, as its example uses it: a
// bootstrap token reads the application's token ephemerally, and that token configures an aliased
// provider whose data source reads the application's secrets. The application's token reaches the
// server but no file Terraform writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/acceptance/acceptance_test.h"
#include "tests/acceptance/files.h"
#include "tests/acceptance/vantle_server.h"

namespace vantle::acceptance {
namespace {

// A file of the ephemeral resource's example; empty when it cannot be read.
std::string ExampleFile(const std::string& name) {
  return ReadFileText(std::string(VANTLE_SOURCE_DIR) +
                      "/examples/ephemeral-resources/vantle_secrets/" + name)
      .value_or("");
}

// The files under `root` whose bytes hold `text`, relative to `root`, sorted.
std::vector<std::string> FilesHolding(const std::string& root, const std::string& text) {
  std::vector<std::string> holding;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    if (ReadFileText(entry.path()).value_or("").find(text) != std::string::npos) {
      holding.push_back(std::filesystem::relative(entry.path(), root).string());
    }
  }
  std::sort(holding.begin(), holding.end());
  return holding;
}

// Every request the server received as its target and Authorization header, sorted.
std::vector<std::pair<std::string, std::string>> Calls(const VantleServer& server) {
  std::vector<std::pair<std::string, std::string>> calls;
  for (const auto& request : server.requests()) {
    calls.emplace_back(request.target, request.Header("Authorization").value_or(""));
  }
  std::sort(calls.begin(), calls.end());
  return calls;
}

using EphemeralTest = AcceptanceTest;

// The example's configuration and sample data, planned into a saved plan that is then applied.
TEST_F(EphemeralTest, BootstrapTokenConfiguresTheAppProviderAndIsWrittenNowhere) {
  const std::string sample_text = ExampleFile("fake-vantle-secrets.json");
  const std::string config = ExampleFile("ephemeral-resource.tf");
  ASSERT_FALSE(sample_text.empty() || config.empty());
  const nlohmann::json sample = nlohmann::json::parse(sample_text);
  const std::string bootstrap_token = sample.at("token");
  const std::string app_token = sample.at("project_tokens").at("web-app");
  const std::string password =
      sample.at("projects").at("web-app").at("prod").at("/database").at("DB_PASSWORD");
  VantleServer server(sample_text);
  workspace_->WriteConfig(config);
  workspace_->environment()["VANTLE_TOKEN"] = bootstrap_token;
  workspace_->environment()["VANTLE_ENDPOINT"] = server.Url();

  const std::pair<std::string, std::string> bootstrap_read = {
      "/api/resolve?env=prod&project=bootstrap", "Bearer " + bootstrap_token};
  // The server answers for web-app to the application's token alone.
  const std::pair<std::string, std::string> app_read = {
      "/api/resolve?env=prod&folder=%2Fdatabase&includeRoot=1&project=web-app",
      "Bearer " + app_token};

  CliResult plan = Terraform({"plan", "-out=tfplan"});
  ASSERT_EQ(plan.exit_status, 0) << plan.Describe();
  EXPECT_EQ(Calls(server), (std::vector{app_read, bootstrap_read}));
  // Apply opens the ephemeral resource again to configure the application's provider; the data
  // source's result comes from the saved plan.
  CliResult apply = Terraform({"apply", "tfplan"});
  ASSERT_EQ(apply.exit_status, 0) << apply.Describe();
  EXPECT_EQ(Calls(server), (std::vector{app_read, bootstrap_read, bootstrap_read}));

  for (const CliResult* run : {&plan, &apply}) {
    for (const char* line : {"ephemeral.vantle_secrets.bootstrap: Opening...",
                             "ephemeral.vantle_secrets.bootstrap: Opening complete after",
                             "ephemeral.vantle_secrets.bootstrap: Closing...",
                             "ephemeral.vantle_secrets.bootstrap: Closing complete after"}) {
      EXPECT_TRUE(run->Shows(line)) << line << "\n" << run->Describe();
    }
    EXPECT_EQ(run->out.find(app_token), std::string::npos) << run->Describe();
    EXPECT_EQ(run->err.find(app_token), std::string::npos) << run->Describe();
  }
  EXPECT_TRUE(plan.Shows("data.vantle_secrets.app: Read complete")) << plan.Describe();
  EXPECT_TRUE(apply.Shows("database_password = <sensitive>")) << apply.Describe();

  // The aliased provider's data source: its outputs and its state.
  nlohmann::json outputs = Outputs();
  EXPECT_EQ(outputs["database_password"]["value"], password);
  EXPECT_EQ(outputs["secret_names"]["value"],
            nlohmann::json({"DB_HOST", "DB_PASSWORD", "DB_USER", "LOG_LEVEL"}));
  nlohmann::json state = workspace_->State();
  EXPECT_EQ(state["resources"].size(), 1u) << state.dump(2);  // nothing of the ephemeral one
  EXPECT_EQ(state["resources"][0]["provider"],
            std::string("provider[\"") + kProviderSource + "\"].app");
  EXPECT_EQ(InstanceAttributes(state, "data.vantle_secrets.app")["values"]["DB_PASSWORD"],
            password);

  // The application's token is in no file of the workspace or HOME, the state and the saved plan
  // as stored among them. The saved plan is a compressed archive, so its files are searched
  // unpacked too. The data source's password shows that both searches find what is stored.
  const auto saved_plan = workspace_->SavedPlanContents("tfplan");
  ASSERT_TRUE(saved_plan.has_value());
  EXPECT_EQ(saved_plan->find(app_token), std::string::npos);
  EXPECT_NE(saved_plan->find(password), std::string::npos);
  for (const std::string& root : {workspace_->dir(), workspace_->home()}) {
    EXPECT_EQ(FilesHolding(root, app_token), std::vector<std::string>{}) << root;
  }
  const auto with_password = FilesHolding(workspace_->dir(), password);
  EXPECT_NE(std::find(with_password.begin(), with_password.end(), "terraform.tfstate"),
            with_password.end());
}

}  // namespace
}  // namespace vantle::acceptance
