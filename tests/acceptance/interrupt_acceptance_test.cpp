// Ctrl-C while the vantle server holds a read open: Terraform stops the provider, the read ends
// with "context canceled", and the CLI exits without leaving a provider process behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/acceptance/acceptance_test.h"
#include "tests/acceptance/vantle_server.h"

namespace vantle::acceptance {
namespace {

using namespace std::chrono_literals;

// Far longer than Terraform needs to stop: a CLI still running when the server gives up waited
// for the server instead of cancelling the read.
constexpr auto kServerHold = 120s;
constexpr auto kExitLimit = 60s;

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  for (auto deadline = std::chrono::steady_clock::now() + limit;
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(20ms)) {
    if (done()) return true;
  }
  return done();
}

// Terraform stops its providers on the first interrupt while it plans (`terraform plan`) and while
// it applies. (Terraform 1.11 does not while `terraform apply` is still planning: it waits for the
// read, which only a second interrupt abandons.)
struct InterruptCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string project;  // a literal, or an expression that is known only once applied
  bool provider_too;    // a terminal's Ctrl-C reaches the whole foreground process group
};

// Names the case in test listings (its bytes otherwise).
void PrintTo(const InterruptCase& c, std::ostream* out) { *out << c.name; }

class InterruptTest : public AcceptanceTest, public testing::WithParamInterface<InterruptCase> {};

TEST_P(InterruptTest, CliExitsPromptlyAndTheProviderIsGone) {
  VantleServer server(
      [](testsupport::Exchange& exchange) { exchange.WaitForClientClose(kServerHold); });
  workspace_->WriteConfig(RequiredProvider() + ProviderBlock(server.Url(), "token") + R"(
resource "terraform_data" "project" {
  input = "web-app"
}

data "vantle_secrets" "slow" {
  project     = )" + GetParam().project +
                          R"(
  environment = "prod"
}
)");

  auto run = workspace_->Start(GetParam().arguments);
  ASSERT_NE(run, nullptr);
  ASSERT_TRUE(WaitFor([&] { return !server.requests().empty(); }, 60s))
      << run->Finish(0ms).Describe();
  const std::vector<pid_t> providers = ChildrenRunning(run->pid(), testsupport::ProviderBinary());
  ASSERT_FALSE(providers.empty()) << "no provider process under the CLI";

  run->Signal(SIGINT);
  if (GetParam().provider_too) {
    for (pid_t provider : providers) ::kill(provider, SIGINT);
  }
  CliResult result = run->Finish(kExitLimit);
  ASSERT_TRUE(result.exit_status.has_value()) << "still running: " << result.Describe();
  EXPECT_EQ(*result.exit_status, 1) << result.Describe();
  EXPECT_TRUE(result.Shows("Interrupt received.")) << result.Describe();
  // The read ended because it was cancelled, not because the server answered.
  EXPECT_TRUE(result.Shows("Error: vantle request failed")) << result.Describe();
  EXPECT_TRUE(result.Shows("\": context canceled")) << result.Describe();
  for (pid_t provider : providers) {
    EXPECT_TRUE(WaitFor([&] { return !IsRunning(provider); }, 10s))
        << "provider process " << provider << " outlived the CLI";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, InterruptTest,
    testing::Values(InterruptCase{"PlanCliAlone", {"plan"}, "\"web-app\"", false},
                    InterruptCase{"ApplyCliAndProvider",
                                  {"apply", "-auto-approve"},
                                  "terraform_data.project.output",
                                  true}),
    [](const testing::TestParamInfo<InterruptCase>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace vantle::acceptance
