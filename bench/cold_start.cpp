/*
 * Measures provider processes that are launched, configured, read from once and shut down, first a
 * round over http and then one over https, against two servers inside this program. UseOnce adds
 * one value per run to the vectors of FreshProcessSamples, and ColdStartFigures turns those
 * vectors into rows once both rounds are done. A further round of launches without TLS stops at
 * the handshake line. Launch, configuration, read and exit errors end the program through Fail, so
 * a round that returns is complete.
 */
#include "bench/cold_start.h"

#include <filesystem>
#include <map>
#include <vector>

#include "bench/driven_reads.h"
#include "bench/figure.h"
#include "bench/process_probe.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_pki.h"
#include "tests/support/test_server.h"

namespace vantle::bench {
namespace {

using testsupport::Exchange;
using testsupport::TerraformDriver;

// An even count, so the median of a round is the mean of its 10th and 11th sorted samples.
constexpr int kRuns = 20;
constexpr auto kExitLimit = std::chrono::seconds(5);
// Empties the directory but keeps it, so that one TempDir serves a whole round while each process
// starts without the files of the one before.
void RemoveContents(const std::string& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::filesystem::remove_all(entry.path());
  }
}

// The resolve endpoint on loopback, plain and over TLS, each answering the small answer, and the
// trust bundle that lets the provider verify the TLS one.
class Endpoints {
 public:
  Endpoints()
      : pki_(testsupport::MakeTestPki()),
        http_([](Exchange& e) { e.Respond(200, kSmallAnswer); }),
        https_([](Exchange& e) { e.Respond(200, kSmallAnswer); }, pki_.server),
        bundle_(dir_.File("bundle.pem")) {
    // The bundle has to be complete before a provider is launched with SSL_CERT_FILE naming it;
    // the constructor guarantees that.
    WriteTrustBundle(bundle_, pki_.ca.cert_pem);
  }

  std::string HttpUrl() const { return http_.Url(); }
  std::string HttpsUrl() const { return https_.Url(); }
  const std::string& bundle() const { return bundle_; }

 private:
  // Members are initialised in this order, whatever the initialiser list says: bundle_ takes its
  // path from dir_, and https_ takes its certificate from pki_, so both sources must stay above
  // their users.
  testsupport::TempDir dir_;
  testsupport::TestPki pki_;
  testsupport::TestServer http_;
  testsupport::TestServer https_;
  std::string bundle_;
};

// One element per run in each vector, in MiB for the two rss vectors and as a plain count for the
// faults.
struct FreshProcessSamples {
  std::vector<double> handshake_ms, faults_at_handshake, configured_rss, first_read_ms, read_rss,
      gone_ms;
};

// One fresh process: started, configured for `url`, read once, shut down.
void UseOnce(const std::string& binary, const std::string& tmpdir, const std::string& url,
             const std::map<std::string, std::string>& environment, FreshProcessSamples& samples) {
  std::string error;
  auto driver = TerraformDriver::Launch(tmpdir, environment, error, binary);
  if (!driver) Fail(error);
  const pid_t pid = driver->process().pid();
  samples.handshake_ms.push_back(driver->time_to_handshake().count());
  // Read before Configure, so that the faults of configuring and reading stay out of the count. A
  // probe that finds no process records 0.
  samples.faults_at_handshake.push_back(MinorFaults(pid).value_or(0));
  if (auto diagnostics = driver->Configure(url, kToken); !diagnostics.empty()) {
    Fail(testsupport::DescribeDiagnostics(diagnostics));
  }
  // VmHWM is a high-water mark that does not fall when memory is released, so this value must be
  // taken before the read raises it; read_rss below then covers both steps.
  samples.configured_rss.push_back(PeakRssMiB(pid).value_or(0));
  samples.first_read_ms.push_back(TimedRead(*driver, "web-app", kSmallAnswerSecrets));
  samples.read_rss.push_back(PeakRssMiB(pid).value_or(0));
  const auto shutdown = std::chrono::steady_clock::now();
  const std::optional<int> status = driver->Shutdown(kExitLimit);
  // Taken as soon as Shutdown returns, ahead of the status check.
  samples.gone_ms.push_back(MillisecondsSince(shutdown));
  // An empty optional also compares unequal to 0, so a missing exit status ends the run just as a
  // non-zero one does.
  if (status != 0) Fail("the provider did not exit with status 0 after Shutdown");
}

FreshProcessSamples FreshProcesses(const std::string& binary, const std::string& url,
                                   const std::map<std::string, std::string>& environment) {
  testsupport::TempDir dir;
  FreshProcessSamples samples;
  for (int run = 0; run < kRuns; ++run) {
    UseOnce(binary, dir.path(), url, environment, samples);
    // UseOnce has returned by now and its driver is destroyed, so the directory is emptied after
    // the process has been dealt with.
    RemoveContents(dir.path());
  }
  return samples;
}

// The time to the handshake line without mutual TLS, for comparison.
std::vector<double> HandshakesWithoutTls(const std::string& binary) {
  testsupport::TempDir dir;
  const auto environment =
      testsupport::TerraformEnvironment(dir.path(), {{"PLUGIN_PROTOCOL_VERSIONS", "6"}});
  std::vector<double> samples;
  for (int run = 0; run < kRuns; ++run) {
    // The clock starts before the launch, so the sample covers process creation as well as the
    // wait for the line.
    const auto start = std::chrono::steady_clock::now();
    auto process = testsupport::PluginProcess::Start(environment, binary);
    if (!process || !process->ReadHandshake()) Fail("no handshake line from " + binary);
    samples.push_back(MillisecondsSince(start));
    // Done after the sample is taken, so ending the process is not timed, and before its directory
    // is emptied.
    process.reset();  // killed
    RemoveContents(dir.path());
  }
  return samples;
}

Target AtMost(double limit) { return Target{Target::Bound::kAtMost, limit}; }

}  // namespace

void ColdStartFigures(const std::string& binary) {
  // Must outlive both rounds: the servers answer the reads, and the bundle file lies in its
  // temporary directory.
  const Endpoints endpoints;
  const FreshProcessSamples http =
      FreshProcesses(binary, endpoints.HttpUrl(), {{"PLUGIN_PROTOCOL_VERSIONS", "6"}});
  const FreshProcessSamples https =
      FreshProcesses(binary, endpoints.HttpsUrl(),
                     {{"PLUGIN_PROTOCOL_VERSIONS", "6"}, {"SSL_CERT_FILE", endpoints.bundle()}});

  // The handshake, page fault and configured-memory rows come from the https round; the http round
  // supplies its own first read and peak memory.
  ReportFigure("cold: exec -> handshake line, mTLS", "ms", AtMost(10),
               Summarize(https.handshake_ms));
  // The launches without TLS happen here, while the argument is evaluated, so they run after both
  // rounds and do not overlap them.
  ReportFigure("cold: exec -> handshake line, no mTLS", "ms", std::nullopt,
               Summarize(HandshakesWithoutTls(binary)));
  ReportFigure("cold: minor page faults of the process by its handshake line, mTLS", "",
               std::nullopt, Summarize(https.faults_at_handshake));
  ReportFigure("cold: first ReadDataSource, http loopback", "ms", AtMost(3),
               Summarize(http.first_read_ms));
  ReportFigure("cold: first ReadDataSource, https loopback, system bundle + test CA", "ms",
               AtMost(20), Summarize(https.first_read_ms));
  ReportFigure("cold: peak RSS after the handshake and ConfigureProvider", "MiB", std::nullopt,
               Summarize(https.configured_rss));
  ReportFigure("cold: peak RSS after the handshake and one http read", "MiB", std::nullopt,
               Summarize(http.read_rss));
  ReportFigure("cold: peak RSS after the handshake and one https read (stretch: 12 MiB)", "MiB",
               AtMost(15), Summarize(https.read_rss));
  // Shutdown times of both rounds are pooled: 20 + 20 = 40 samples, whose median is the mean of
  // the 20th and 21st.
  std::vector<double> gone = http.gone_ms;
  gone.insert(gone.end(), https.gone_ms.begin(), https.gone_ms.end());
  ReportFigure("cold: Shutdown -> process gone (after one read)", "ms", AtMost(3), Summarize(gone));
}

}  // namespace vantle::bench
