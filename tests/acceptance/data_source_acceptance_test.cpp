// vantle_secrets under the real Terraform CLI: plan and apply, values hidden unless asked for,
// state as written, reads deferred to apply, many blocks at once, and the schema Terraform sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/acceptance/acceptance_test.h"
#include "tests/acceptance/vantle_server.h"

namespace vantle::acceptance {
namespace {

// Repeats DB_PASSWORD from kSample, so the two have to change together; the first test looks for
// this text in the CLI's output and in the saved plan.
constexpr const char* kPassword = "correct-horse-battery-staple";

// DB_HOST stands in both folders of web-app with different values, so a merged read shows which
// folder won. The project with a space in its name shows how the query is encoded.
constexpr const char* kSample = R"({
  "token": "acceptance-token",
  "projects": {
    "web-app": {
      "prod": {
        "/": {"LOG_LEVEL": "info", "DB_HOST": "db.internal"},
        "/database": {"DB_HOST": "primary.db.internal", "DB_PASSWORD": "correct-horse-battery-staple"}
      }
    },
    "web app": {"prod": {"/": {"GREETING": "hello, world"}}}
  }
})";

using DataSourceTest = AcceptanceTest;

// Three blocks whose arguments are written, left out and written empty, planned into a saved plan
// that is then applied; outputs that reach the values through nonsensitive() and one that keeps
// them sensitive.
TEST_F(DataSourceTest, PlanAndApplyHideValuesAndKeepTheArgumentsAsWritten) {
  VantleServer server(kSample);
  workspace_->WriteConfig(RequiredProvider() + ProviderBlock(server.Url(), kToken) + R"(
data "vantle_secrets" "database" {
  project      = "web-app"
  environment  = "prod"
  folder       = "/database"
  include_root = true
}

data "vantle_secrets" "root" {
  project     = "web-app"
  environment = "prod"
}

data "vantle_secrets" "spaced" {
  project      = "web app"
  environment  = "prod"
  folder       = ""
  include_root = false
}

output "password" {
  value     = data.vantle_secrets.database.values["DB_PASSWORD"]
  sensitive = true
}

output "db_host" {
  value = nonsensitive(data.vantle_secrets.database.values["DB_HOST"])
}

output "names" {
  value = nonsensitive(keys(data.vantle_secrets.database.values))
}

output "greeting" {
  value = nonsensitive(data.vantle_secrets.spaced.values["GREETING"])
}
)");
  // Listed in sorted order, since Terraform reads independent blocks concurrently and the requests
  // may arrive in any order. The parameters are alphabetical and form-encoded: /database becomes
  // %2Fdatabase, and the space in web app becomes a plus sign, which sorts before the hyphen. The
  // empty folder and the false include_root of the spaced block leave no parameter, just like the
  // arguments the root block omits.
  const std::vector<std::string> reads = {
      "/api/resolve?env=prod&folder=%2Fdatabase&includeRoot=1&project=web-app",
      "/api/resolve?env=prod&project=web+app",
      "/api/resolve?env=prod&project=web-app",
  };

  CliResult plan = Terraform({"plan", "-out=tfplan"});
  ASSERT_EQ(plan.exit_status, 0) << plan.Describe();
  EXPECT_TRUE(plan.Shows("data.vantle_secrets.database: Read complete")) << plan.Describe();
  EXPECT_TRUE(plan.Shows("+ password = (sensitive value)")) << plan.Describe();
  EXPECT_EQ(server.Targets(), reads);
  // What a data source reads while planning travels in the saved plan, as it does in the state.
  const auto saved_plan = workspace_->SavedPlanContents("tfplan");
  ASSERT_TRUE(saved_plan.has_value());
  EXPECT_NE(saved_plan->find(kPassword), std::string::npos);

  // Applying the saved plan reads nothing again.
  CliResult apply = Terraform({"apply", "tfplan"});
  ASSERT_EQ(apply.exit_status, 0) << apply.Describe();
  EXPECT_TRUE(apply.Shows("password = <sensitive>")) << apply.Describe();
  // Both streams of both runs are searched, as a value could slip into a progress line or a
  // diagnostic as easily as into an output.
  for (const CliResult* run : {&plan, &apply}) {
    EXPECT_EQ(run->out.find(kPassword), std::string::npos) << run->Describe();
    EXPECT_EQ(run->err.find(kPassword), std::string::npos) << run->Describe();
  }
  EXPECT_EQ(server.Targets(), reads);
  for (const auto& request : server.requests()) {
    EXPECT_EQ(request.Header("Authorization"), std::string("Bearer ") + kToken);
  }

  nlohmann::json outputs = Outputs();
  // The JSON form of terraform output prints sensitive values in clear and marks them with a flag,
  // so the password can be compared here though both runs hid it.
  EXPECT_EQ(outputs["password"]["sensitive"], true);
  EXPECT_EQ(outputs["password"]["value"], kPassword);
  EXPECT_EQ(outputs["db_host"]["sensitive"], false);
  // Comes from /database: with include_root, the folder's value overrides the root's db.internal.
  EXPECT_EQ(outputs["db_host"]["value"], "primary.db.internal");
  // keys() returns names in lexical order, so the list can be compared as it stands. LOG_LEVEL
  // exists just in the root folder, so its presence shows that include_root took effect.
  EXPECT_EQ(outputs["names"]["value"], nlohmann::json({"DB_HOST", "DB_PASSWORD", "LOG_LEVEL"}));
  EXPECT_EQ(outputs["greeting"]["value"], "hello, world");

  const nlohmann::json state = workspace_->State();
  const nlohmann::json database = InstanceAttributes(state, "data.vantle_secrets.database");
  EXPECT_EQ(database["project"], "web-app");
  EXPECT_EQ(database["environment"], "prod");
  EXPECT_EQ(database["folder"], "/database");
  EXPECT_EQ(database["include_root"], true);
  EXPECT_EQ(database["values"], nlohmann::json({{"DB_HOST", "primary.db.internal"},
                                                {"DB_PASSWORD", kPassword},
                                                {"LOG_LEVEL", "info"}}));
  const nlohmann::json root = InstanceAttributes(state, "data.vantle_secrets.root");
  // Omitted arguments have to stay null in the state; filling in "" or false would blur the
  // difference from the spaced block, which wrote those values out and keeps them.
  EXPECT_TRUE(root["folder"].is_null()) << root;
  EXPECT_TRUE(root["include_root"].is_null()) << root;
  EXPECT_EQ(root["values"], nlohmann::json({{"DB_HOST", "db.internal"}, {"LOG_LEVEL", "info"}}));
  const nlohmann::json spaced = InstanceAttributes(state, "data.vantle_secrets.spaced");
  EXPECT_EQ(spaced["project"], "web app");
  EXPECT_EQ(spaced["folder"], "");
  EXPECT_EQ(spaced["include_root"], false);
  // The state marks `values` sensitive, which is what keeps Terraform from printing it.
  for (const auto& resource : state["resources"]) {
    // One path with a single get_attr step: the map is marked as a whole, not key by key, and no
    // other attribute is marked.
    EXPECT_EQ(resource["instances"][0]["sensitive_attributes"],
              nlohmann::json::parse(R"([[{"type": "get_attr", "value": "values"}]])"))
        << resource;
  }

  // An output that shows `values` without saying it is sensitive is refused.
  workspace_->WriteFile("leak.tf", R"(
output "leak" {
  value = data.vantle_secrets.root.values
}
)");
  // Terraform loads all .tf files of the directory together, so leak.tf adds to the configuration
  // already there. The new output has neither nonsensitive() around the map nor sensitive = true.
  CliResult leak = Terraform({"plan"});
  EXPECT_EQ(leak.exit_status, 1) << leak.Describe();
  EXPECT_TRUE(leak.Shows("Error: Output refers to sensitive values")) << leak.Describe();
}

// The project comes from a resource that has no value until it is applied: the plan defers the
// read, and apply of the saved plan makes it.
TEST_F(DataSourceTest, ReadWaitsForApplyWhenAnArgumentIsUnknownAtPlan) {
  VantleServer server(kSample);
  // terraform_data is built into Terraform, so the test needs no second provider. Its output
  // copies the input but is unknown until the resource is created, which leaves the project
  // argument unknown while planning.
  workspace_->WriteConfig(RequiredProvider() + ProviderBlock(server.Url(), kToken) + R"(
resource "terraform_data" "project" {
  input = "web-app"
}

data "vantle_secrets" "app" {
  project     = terraform_data.project.output
  environment = "prod"
}

output "db_host" {
  value = nonsensitive(data.vantle_secrets.app.values["DB_HOST"])
}
)");

  CliResult plan = Terraform({"plan", "-out=tfplan"});
  ASSERT_EQ(plan.exit_status, 0) << plan.Describe();
  EXPECT_TRUE(plan.Shows("# data.vantle_secrets.app will be read during apply")) << plan.Describe();
  EXPECT_TRUE(plan.Shows("+ db_host = (known after apply)")) << plan.Describe();
  // The whole plan ran without contacting the server, so the deferral is real and not just a
  // matter of printed text.
  EXPECT_TRUE(server.requests().empty());

  CliResult apply = Terraform({"apply", "tfplan"});
  ASSERT_EQ(apply.exit_status, 0) << apply.Describe();
  EXPECT_TRUE(apply.Shows("data.vantle_secrets.app: Read complete")) << apply.Describe();
  EXPECT_EQ(server.Targets(), std::vector<std::string>{"/api/resolve?env=prod&project=web-app"});
  EXPECT_EQ(Outputs()["db_host"]["value"], "db.internal");
  EXPECT_EQ(InstanceAttributes(workspace_->State(), "data.vantle_secrets.app")["project"],
            "web-app");
}

// Forty blocks in one apply: Terraform reads up to ten at once through one provider process.
TEST_F(DataSourceTest, FortyBlocksInOneApply) {
  constexpr int kBlocks = 40;
  std::string sample = R"({"token": "acceptance-token", "projects": {"bulk": {"prod": {)";
  std::string blocks, list;
  std::vector<std::string> expected_targets;
  nlohmann::json expected_ids = nlohmann::json::array();
  for (int i = 0; i < kBlocks; ++i) {
    const std::string n = std::to_string(i);
    // Block 0 adds "/f0": {"ID": "secret-0"}, and later blocks put a comma in front. Each folder
    // has its own value, so an answer delivered to the wrong block would show in the output.
    sample += (i ? "," : "") + std::string(R"("/f)") + n + R"(": {"ID": "secret-)" + n + R"("})";
    blocks += "data \"vantle_secrets\" \"b" + n +
              "\" {\n  project     = \"bulk\"\n  environment = \"prod\"\n  folder      = \"/f" + n +
              "\"\n}\n";
    list += "    nonsensitive(data.vantle_secrets.b" + n + ".values[\"ID\"]),\n";
    expected_targets.push_back("/api/resolve?env=prod&folder=%2Ff" + n + "&project=bulk");
    expected_ids.push_back("secret-" + n);
  }
  // Closes prod, bulk, projects and the outer object, in that order.
  sample += "}}}}";
  // The order is by text, not by number: /f10 comes after /f1 and before /f2, as & sorts before
  // the digits. expected_ids is left unsorted because the output list keeps the order of the
  // blocks.
  std::sort(expected_targets.begin(), expected_targets.end());
  VantleServer server(sample);
  workspace_->WriteConfig(RequiredProvider() + ProviderBlock(server.Url(), kToken) + blocks +
                          "output \"ids\" {\n  value = [\n" + list + "  ]\n}\n");

  CliResult apply = Terraform({"apply", "-auto-approve"});
  ASSERT_EQ(apply.exit_status, 0) << apply.Describe();
  EXPECT_EQ(server.Targets(), expected_targets);
  EXPECT_EQ(Outputs()["ids"]["value"], expected_ids);
}

// The schema as Terraform reports it, whole: the provider, and the data source and ephemeral
// resource, which share their attributes.
TEST_F(DataSourceTest, ProvidersSchemaJsonMatchesTheSchema) {
  // Printing schemas does not configure the provider, so neither a provider block nor a server is
  // needed; the requirement alone tells Terraform which provider to start.
  workspace_->WriteConfig(RequiredProvider());
  CliResult schema = Terraform({"providers", "schema", "-json"});
  ASSERT_EQ(schema.exit_status, 0) << schema.Describe();
  // With exceptions off, malformed output gives a discarded value, so the assertion below can
  // print what the CLI wrote instead of the parser throwing.
  const nlohmann::json printed = nlohmann::json::parse(schema.out, nullptr, false);
  ASSERT_FALSE(printed.is_discarded()) << schema.Describe();
  const nlohmann::json secrets_attributes = nlohmann::json::parse(R"({
    "environment": {"type": "string", "required": true, "description_kind": "markdown",
                    "description": "Environment slug (e.g. prod)."},
    "folder": {"type": "string", "optional": true, "description_kind": "markdown",
               "description": "Optional folder path (e.g. /database). Defaults to the root."},
    "include_root": {"type": "bool", "optional": true, "description_kind": "markdown",
                     "description": "Include root-folder secrets when resolving a subfolder. Folder values override root values on key conflicts."},
    "project": {"type": "string", "required": true, "description_kind": "markdown",
                "description": "Project slug."},
    "values": {"type": ["map", "string"], "computed": true, "sensitive": true,
               "description_kind": "markdown", "description": "Resolved secret key/value pairs."}
  })");
  // Takes just the description, the one thing in which the two schemas differ.
  const auto secrets_schema = [&](const char* description) {
    return nlohmann::json{{"version", 0},
                          {"block",
                           {{"attributes", secrets_attributes},
                            {"description", description},
                            {"description_kind", "markdown"}}}};
  };
  nlohmann::json expected = nlohmann::json::parse(R"({
    "provider": {"version": 0, "block": {
      "attributes": {
        "endpoint": {"type": "string", "optional": true, "description_kind": "markdown",
                     "description": "Base URL of the vantle server. Falls back to the VANTLE_ENDPOINT env var."},
        "token": {"type": "string", "optional": true, "sensitive": true, "description_kind": "markdown",
                  "description": "vantle service token. Falls back to the VANTLE_TOKEN env var."}
      },
      "description": "Read secrets from a self-hosted vantle server.",
      "description_kind": "markdown"}}
  })");
  expected["data_source_schemas"]["vantle_secrets"] =
      secrets_schema("Resolves the secrets for a vantle project/environment/folder into a map.");
  expected["ephemeral_resource_schemas"]["vantle_secrets"] = secrets_schema(
      "Resolves the secrets for a vantle project/environment/folder into a map that is never "
      "stored: Terraform asks for it each time it needs it and writes it to no plan or state.");
  // Compares the provider's entry as a whole, so an added attribute, a changed description or a
  // further resource type fails the test until the expectation above follows.
  EXPECT_EQ(printed["provider_schemas"][kProviderSource], expected)
      << printed["provider_schemas"].dump(2);
}

}  // namespace
}  // namespace vantle::acceptance
