// Process-level figures of the provider binary, driven as Terraform drives it against loopback
// fake vantle servers: the cold figures of fresh processes (bench/cold_start.h), then
// ReadDataSource latency and peak memory for 20 MB, small, slow and concurrent answers, each
// measured at the client. Usage:
//   process_bench <provider binary>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <latch>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/cold_start.h"
#include "bench/driven_reads.h"
#include "bench/figure.h"
#include "bench/process_probe.h"
#include "bench/sample_answer.h"
#include "tests/support/http_message.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terraform_driver.h"
#include "tests/support/test_server.h"

namespace vantle::bench {
namespace {

using testsupport::Exchange;
using testsupport::TerraformDriver;

constexpr int kRuns = 20;
constexpr int kWarmReads = 200;
constexpr int kCrowd = 100;
constexpr auto kSlowAnswer = std::chrono::milliseconds(100);

// The resolve endpoint on loopback: project "bulk" gets the 20 MB sample answer, "slow" the small
// answer after 100 ms, any other the small answer at once.
class FakeServer {
 public:
  FakeServer() : bulk_(MakeSampleAnswer()), server_([this](Exchange& e) { Answer(e); }) {}
  std::string Url() const { return server_.Url(); }

 private:
  void Answer(Exchange& exchange) const {
    const std::string& target = exchange.request().target;
    if (target.find("project=bulk") != std::string::npos) {
      // Head and body written apart: the server's own copy of 20 MB stays out of the figure.
      exchange.Write(
          testsupport::ResponseHead(200, {{"Content-Length", std::to_string(bulk_.size())}}));
      exchange.Write(bulk_);
      return;
    }
    if (target.find("project=slow") != std::string::npos && !exchange.Sleep(kSlowAnswer)) return;
    exchange.Respond(200, kSmallAnswer);
  }

  const std::string bulk_;
  testsupport::TestServer server_;
};

std::unique_ptr<TerraformDriver> LaunchConfigured(const std::string& binary,
                                                  const std::string& tmpdir,
                                                  const FakeServer& server) {
  std::string error;
  auto driver = TerraformDriver::Launch(tmpdir, {}, error, binary);
  if (!driver) Fail(error);
  if (auto diagnostics = driver->Configure(server.Url(), kToken); !diagnostics.empty()) {
    Fail(testsupport::DescribeDiagnostics(diagnostics));
  }
  return driver;
}

void RemoveContents(const std::string& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::filesystem::remove_all(entry.path());
  }
}

// A fresh process for each run: one small read (which starts the HTTP client and connects), then
// one 20 MB read.
void BulkReadFigures(const std::string& binary, const FakeServer& server) {
  testsupport::TempDir dir;
  std::vector<double> bulk_ms, bulk_cpu, own_cpu, bulk_rss;
  for (int run = 0; run < kRuns; ++run) {
    auto driver = LaunchConfigured(binary, dir.path(), server);
    const pid_t pid = driver->process().pid();
    TimedRead(*driver, "web-app", kSmallAnswerSecrets);
    const double cpu_before = CpuMilliseconds(pid).value_or(0);
    const double own_before = CpuMilliseconds(::getpid()).value_or(0);
    bulk_ms.push_back(TimedRead(*driver, "bulk", kSampleSecrets));
    bulk_cpu.push_back(CpuMilliseconds(pid).value_or(0) - cpu_before);
    own_cpu.push_back(CpuMilliseconds(::getpid()).value_or(0) - own_before);
    bulk_rss.push_back(PeakRssMiB(pid).value_or(0));
    driver.reset();  // killed: how the process ends is no part of these figures
    RemoveContents(dir.path());
  }
  ReportFigure("ReadDataSource of the 20 MB answer, 200,000 secrets", "ms",
               Target{Target::Bound::kAtMost, 150}, Summarize(bulk_ms));
  ReportFigure("provider CPU time spent on that read", "ms", std::nullopt, Summarize(bulk_cpu));
  ReportFigure("CPU time of the Terraform side and fake server on that read", "ms", std::nullopt,
               Summarize(own_cpu));
  ReportFigure("peak RSS of the provider through that read", "MiB",
               Target{Target::Bound::kAtMost, 80}, Summarize(bulk_rss));
}

// 100 reads released at once, each on a thread of its own; the milliseconds until the last ends.
double CrowdRound(TerraformDriver& driver) {
  std::latch start(kCrowd + 1);
  std::vector<std::thread> readers;
  for (int i = 0; i < kCrowd; ++i) {
    readers.emplace_back([&] {
      start.arrive_and_wait();
      TimedRead(driver, "slow", kSmallAnswerSecrets);
    });
  }
  start.arrive_and_wait();
  const auto begin = std::chrono::steady_clock::now();
  for (std::thread& reader : readers) reader.join();
  return MillisecondsSince(begin);
}

// One process kept warm: 200 small reads one after another, then rounds of 100 slow reads.
void WarmProcessFigures(const std::string& binary, const FakeServer& server) {
  testsupport::TempDir dir;
  auto driver = LaunchConfigured(binary, dir.path(), server);
  TimedRead(*driver, "web-app", kSmallAnswerSecrets);  // the first read starts the client
  std::vector<double> warm;
  for (int i = 0; i < kWarmReads; ++i) {
    warm.push_back(TimedRead(*driver, "web-app", kSmallAnswerSecrets));
  }
  ReportFigure("warm ReadDataSource of a small answer", "ms", Target{Target::Bound::kAtMost, 1},
               Summarize(warm));
  CrowdRound(*driver);  // opens the connections the later rounds reuse
  std::vector<double> crowd;
  for (int round = 0; round < kRuns; ++round) crowd.push_back(CrowdRound(*driver));
  ReportFigure("100 ReadDataSource at once, each answered after 100 ms", "ms",
               Target{Target::Bound::kAtMost, 150}, Summarize(crowd));
}

}  // namespace
}  // namespace vantle::bench

// --cold-only: the cold figures alone, to compare binaries that differ only in how they are laid
// out, such as the cold-path layout against a part of it.
int main(int argc, char** argv) {
  const bool cold_only = argc == 3 && std::string_view(argv[2]) == "--cold-only";
  if (argc != 2 && !cold_only) {
    std::fprintf(stderr, "usage: %s <provider binary> [--cold-only]\n", argv[0]);
    return 2;
  }
  const std::string binary = argv[1];
  vantle::bench::ColdStartFigures(binary);
  if (cold_only) return 0;
  vantle::bench::FakeServer server;
  vantle::bench::BulkReadFigures(binary, server);
  vantle::bench::WarmProcessFigures(binary, server);
  return 0;
}
