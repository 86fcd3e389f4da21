// The provider's share of a `terraform plan`, through the Terraform CLI on PATH: a plan of one
// vantle_secrets block read over https and a plan of 20 such blocks, each minus the same plan of a
// configuration without the provider. The provider is the binary given, found by Terraform
// through dev_overrides in a CLI configuration of this run's own (TF_CLI_CONFIG_FILE, with
// CHECKPOINT_DISABLE=1 and a fresh HOME); the https endpoint is a loopback server in this
// program, trusted through SSL_CERT_FILE (the system bundle with the test CA appended), which
// Terraform hands to the provider with the rest of its environment. The three plans run in turn,
// the order rotating, ten times; each difference is taken within one round. Usage:
//   terraform_plan_bench <provider binary>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/driven_reads.h"
#include "bench/figure.h"
#include "tests/support/plugin_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_pki.h"
#include "tests/support/test_server.h"

namespace vantle::bench {
namespace {

constexpr int kRounds = 10;
constexpr int kManyBlocks = 20;
constexpr auto kPlanLimit = std::chrono::minutes(2);
constexpr char kProviderSource[] = "registry.terraform.io/tools/vantle";

// The first executable `name` in $PATH.
std::string FindOnPath(const std::string& name) {
  std::istringstream path(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "");
  for (std::string dir; std::getline(path, dir, ':');) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  Fail(name + " is not on PATH");
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) Fail("cannot write " + path);
}

std::string ProviderBlocks(const std::string& endpoint, int blocks) {
  std::string text = "terraform {\n  required_providers {\n    vantle = { source = \"" +
                     std::string(kProviderSource) + "\" }\n  }\n}\n\nprovider \"vantle\" {\n" +
                     "  endpoint = \"" + endpoint + "\"\n  token    = \"" + kToken + "\"\n}\n";
  for (int i = 0; i < blocks; ++i) {
    text += "\ndata \"vantle_secrets\" \"s" + std::to_string(i) +
            "\" {\n  project     = \"web-app\"\n  environment = \"prod\"\n}\n";
  }
  return text;
}

// A fresh HOME, the CLI configuration that points Terraform at the provider, the three working
// directories and the environment every plan runs with.
class Workspace {
 public:
  Workspace(const std::string& provider_binary, const std::string& endpoint,
            const std::string& ca_pem) {
    std::filesystem::create_directories(dir_.File("home"));
    std::filesystem::create_directories(dir_.File("plugins"));
    // dev_overrides takes a directory: the binary is linked into one of its own.
    std::filesystem::create_symlink(std::filesystem::absolute(provider_binary),
                                    dir_.File("plugins/terraform-provider-vantle"));
    WriteFile(dir_.File("cli.tfrc"), "provider_installation {\n  dev_overrides {\n    \"" +
                                         std::string(kProviderSource) + "\" = \"" +
                                         dir_.File("plugins") + "\"\n  }\n  direct {}\n}\n");
    WriteTrustBundle(dir_.File("bundle.pem"), ca_pem);
    for (const auto& [name, text] :
         {std::pair{"none", std::string("output \"nothing\" {\n  value = \"none\"\n}\n")},
          std::pair{"one", ProviderBlocks(endpoint, 1)},
          std::pair{"many", ProviderBlocks(endpoint, kManyBlocks)}}) {
      std::filesystem::create_directories(dir_.File(name));
      WriteFile(dir_.File(std::string(name) + "/main.tf"), text);
    }
    environment_ = {{"PATH", std::getenv("PATH") != nullptr ? std::getenv("PATH") : ""},
                    {"HOME", dir_.File("home")},
                    {"TMPDIR", dir_.path()},
                    {"TF_CLI_CONFIG_FILE", dir_.File("cli.tfrc")},
                    {"CHECKPOINT_DISABLE", "1"},
                    {"SSL_CERT_FILE", dir_.File("bundle.pem")}};
  }

  // Runs `terraform plan` in the working directory `name` and returns its wall time in ms.
  double Plan(const std::string& terraform, const std::string& name) const {
    const auto start = std::chrono::steady_clock::now();
    auto process = testsupport::PluginProcess::Start(
        environment_, terraform,
        {"-chdir=" + dir_.File(name), "plan", "-input=false", "-no-color"});
    if (!process) Fail("cannot start " + terraform);
    const std::optional<int> status = process->WaitForExit(kPlanLimit);
    const double elapsed = MillisecondsSince(start);
    if (status != 0) {
      Fail("terraform plan in " + name + " failed:\n" + process->Stdout() + process->Stderr());
    }
    if (name != "none" && process->Stdout().find("No changes.") == std::string::npos) {
      Fail("terraform plan in " + name + " did not read its blocks:\n" + process->Stdout());
    }
    return elapsed;
  }

 private:
  testsupport::TempDir dir_;
  std::map<std::string, std::string> environment_;
};

}  // namespace
}  // namespace vantle::bench

int main(int argc, char** argv) {
  using namespace vantle::bench;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <provider binary>\n", argv[0]);
    return 2;
  }
  const std::string terraform = FindOnPath("terraform");
  const vantle::testsupport::TestPki pki = vantle::testsupport::MakeTestPki();
  vantle::testsupport::TestServer server(
      [](vantle::testsupport::Exchange& e) { e.Respond(200, kSmallAnswer); }, pki.server);
  const Workspace workspace(argv[1], server.Url(), pki.ca.cert_pem);

  const std::vector<std::string> plans = {"none", "one", "many"};
  std::vector<double> none, one, many;
  for (int round = 0; round < kRounds; ++round) {
    std::map<std::string, double> took;
    for (std::size_t i = 0; i < plans.size(); ++i) {
      const std::string& name = plans[(i + round) % plans.size()];
      took[name] = workspace.Plan(terraform, name);
    }
    none.push_back(took["none"]);
    one.push_back(took["one"] - took["none"]);
    many.push_back(took["many"] - took["none"]);
  }
  ReportFigure("terraform plan without the provider (subtracted below)", "ms", std::nullopt,
               Summarize(none));
  ReportFigure("terraform plan, one https block: the provider's share", "ms", std::nullopt,
               Summarize(one));
  ReportFigure("terraform plan, 20 https blocks: the provider's share", "ms", std::nullopt,
               Summarize(many));
  return 0;
}
