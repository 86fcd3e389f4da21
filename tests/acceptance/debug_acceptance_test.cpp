// The provider started by hand with -debug, as a developer starts it under a debugger: Terraform
// reaches it through the TF_REATTACH_PROVIDERS value it printed, for one command after another,
// and Ctrl-C ends it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "tests/acceptance/acceptance_test.h"
#include "tests/acceptance/vantle_server.h"
#include "tests/support/temp_dir.h"

namespace vantle::acceptance {
namespace {

using namespace std::chrono_literals;

// The value of the line "TF_REATTACH_PROVIDERS='…'" that `provider` prints, once it has printed
// all of it; empty if it does not within `limit`.
std::string ReattachValue(const testsupport::PluginProcess& provider,
                          std::chrono::milliseconds limit = 10s) {
  const std::string prefix = "\nTF_REATTACH_PROVIDERS='";
  for (const auto deadline = std::chrono::steady_clock::now() + limit;
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(10ms)) {
    const std::string out = provider.Stdout();
    const size_t start = out.find(prefix);
    const size_t end = start == std::string::npos ? start : out.find("'\n", start + prefix.size());
    if (end != std::string::npos) {
      return out.substr(start + prefix.size(), end - start - prefix.size());
    }
  }
  return "";
}

// Nothing is installed where Terraform would look for the provider, so only the process named by
// TF_REATTACH_PROVIDERS can serve it: a Terraform that started a provider of its own would fail.
class DebugModeTest : public AcceptanceTest {
 protected:
  DebugModeTest() : AcceptanceTest(ProviderSource::kInstalled) {}
};

TEST_F(DebugModeTest, PlansReachTheProcessThatPrintedTheValueUntilCtrlC) {
  VantleServer server(kSmallSample);
  workspace_->WriteConfig(RequiredProvider() + ProviderBlock(server.Url(), kToken) + R"(
data "vantle_secrets" "app" {
  project     = "web-app"
  environment = "prod"
}

output "db_host" {
  value = nonsensitive(data.vantle_secrets.app.values["DB_HOST"])
}
)");
  testsupport::TempDir socket_dir;
  std::map<std::string, std::string> environment = workspace_->environment();
  environment["TMPDIR"] = socket_dir.path();
  auto provider =
      testsupport::PluginProcess::Start(environment, testsupport::ProviderBinary(), {"-debug"});
  ASSERT_NE(provider, nullptr);
  const std::string value = ReattachValue(*provider);
  ASSERT_FALSE(value.empty()) << provider->Stdout() << provider->Stderr();

  const nlohmann::json reattach = nlohmann::json::parse(value, nullptr, false);
  ASSERT_TRUE(reattach.contains(kProviderSource)) << value;
  const nlohmann::json& config = reattach[kProviderSource];
  EXPECT_EQ(config.value("Pid", 0), provider->pid());
  const std::string socket = config["Addr"].value("String", "");
  struct stat info {};
  ASSERT_EQ(::stat(socket.c_str(), &info), 0) << value;
  EXPECT_TRUE(S_ISSOCK(info.st_mode));

  // Terraform neither stops nor waits for a reattached provider: a second command finds the
  // same process serving.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("plan " + std::to_string(run));
    const CliResult result = Terraform({"plan"}, {{"TF_REATTACH_PROVIDERS", value}});
    EXPECT_EQ(result.exit_status, 0) << result.Describe();
    EXPECT_TRUE(result.Shows("db_host = \"db.internal\"")) << result.Describe();
    EXPECT_EQ(server.requests().size(), static_cast<size_t>(run));
    // The read ran in this process: its log lines are on the process's own standard error.
    EXPECT_TRUE(provider->WaitForStderr("\"tf_rpc\":\"ReadDataSource\"", run))
        << provider->Stderr();
  }

  ASSERT_EQ(::kill(provider->pid(), SIGINT), 0);
  EXPECT_EQ(provider->WaitForExit(), 0) << provider->Stderr();
  EXPECT_NE(::stat(socket.c_str(), &info), 0) << "the socket file outlived the provider";
}

}  // namespace
}  // namespace vantle::acceptance
