// What Terraform prints when the provider cannot be configured or a read fails, and the provider
// configured from the environment alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/acceptance/acceptance_test.h"
#include "tests/acceptance/vantle_server.h"

namespace vantle::acceptance {
namespace {

// Sets neither folder nor include_root, so the request is /api/resolve?env=prod&project=web-app,
// the path that the expected messages below contain.
constexpr const char* kBlock = R"(
data "vantle_secrets" "app" {
  project     = "web-app"
  environment = "prod"
}
)";

using DiagnosticsTest = AcceptanceTest;

TEST_F(DiagnosticsTest, EmptyProviderBlockTakesEndpointAndTokenFromTheEnvironment) {
  VantleServer server(kSmallSample);
  workspace_->WriteConfig(RequiredProvider() + "provider \"vantle\" {}\n" + kBlock + R"(
output "db_host" {
  value = nonsensitive(data.vantle_secrets.app.values["DB_HOST"])
}
)");

  // The variables are passed for this one run, so the plan further down starts without them.
  CliResult apply = Terraform({"apply", "-auto-approve"},
                              {{"VANTLE_ENDPOINT", server.Url()}, {"VANTLE_TOKEN", kToken}});
  ASSERT_EQ(apply.exit_status, 0) << apply.Describe();
  EXPECT_TRUE(apply.Shows("db_host = \"db.internal\"")) << apply.Describe();
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].Header("Authorization"), std::string("Bearer ") + kToken);

  // Same configuration, now with neither variable set. One run has to report both problems, so
  // that a user need not fix the endpoint to learn about the token.
  CliResult missing = Terraform({"plan"});
  EXPECT_EQ(missing.exit_status, 1) << missing.Describe();
  // Both errors, endpoint first, each on the provider block.
  const std::string provider = "with provider[\"registry.terraform.io/tools/vantle\"]";
  EXPECT_TRUE(missing.Shows("Error: Missing endpoint " + provider)) << missing.Describe();
  EXPECT_TRUE(
      missing.Shows("Set provider `endpoint` or the VANTLE_ENDPOINT environment variable. "
                    "Error: Missing token " +
                    provider))
      << missing.Describe();
  EXPECT_TRUE(missing.Shows("Set provider `token` or the VANTLE_TOKEN environment variable."))
      << missing.Describe();
  // Still the one request from the apply: a provider that fails to configure reads nothing.
  EXPECT_EQ(server.requests().size(), 1u);
}

// Each kind of failed read, as Terraform frames it for the block that failed.
TEST_F(DiagnosticsTest, FailedReadsShowTheirSummaryAndDetail) {
  VantleServer sample(kSmallSample);
  // Answers with status 200, so the read fails on decoding the body, whose first character is <,
  // and not on the status.
  VantleServer html([](testsupport::Exchange& exchange) {
    exchange.Respond(200, "<html>vantle</html>", {{"Content-Type", "text/html"}});
  });
  // Nothing is meant to listen on this port, so the connection is refused at once and no timeout
  // is involved.
  const std::string refused = "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort());
  struct Case {
    std::string name, endpoint, token, summary, detail;
  };
  const std::vector<Case> cases = {
      {"endpoint without a scheme", "127.0.0.1:8200", kToken, "request build failed",
       "parse \"127.0.0.1:8200/api/resolve?env=prod&project=web-app\": first path segment in URL "
       "cannot contain colon"},
      {"connection refused", refused, kToken, "vantle request failed",
       "Get \"" + refused + "/api/resolve?env=prod&project=web-app\": "},
      {"wrong token", sample.Url(), "wrong-token", "vantle returned an error",
       R"(HTTP 401: {"error":"invalid token"})"},
      {"not the vantle server", html.Url(), kToken, "invalid response",
       "invalid character '<' looking for beginning of value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    workspace_->WriteConfig(RequiredProvider() + ProviderBlock(c.endpoint, c.token) + kBlock);
    CliResult plan = Terraform({"plan"});
    EXPECT_EQ(plan.exit_status, 1) << plan.Describe();
    // The text stops short of the line number, so the layout of the configuration may change.
    EXPECT_TRUE(
        plan.Shows("Error: " + c.summary + " with data.vantle_secrets.app, on main.tf line"))
        << plan.Describe();
    EXPECT_TRUE(plan.Shows(c.detail)) << plan.Describe();
  }
}

}  // namespace
}  // namespace vantle::acceptance
