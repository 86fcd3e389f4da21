/*
 * Gives the process benchmarks their clock, their trust bundle and a read that is timed and then
 * checked. A wrong result goes to Fail, which ends the program, so TimedRead returns a time only
 * for a read that delivered the expected number of secrets.
 */
#include "bench/driven_reads.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace vantle::bench {

using framework::Value;

void Fail(const std::string& why) {
  std::fprintf(stderr, "process benchmark: %s\n", why.c_str());
  // std::exit does not unwind the stack, so destructors of the callers' local objects do not run.
  std::exit(2);
}

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

void WriteTrustBundle(const std::string& path, const std::string& ca_pem) {
  constexpr char kSystemBundle[] = "/etc/ssl/certs/ca-certificates.crt";
  std::ifstream system(kSystemBundle, std::ios::binary);
  std::ofstream bundle(path, std::ios::binary);
  // Inserting a stream buffer that yields no characters sets failbit on `bundle`, so a system
  // bundle that is missing or empty is caught by the check below.
  bundle << system.rdbuf() << ca_pem;
  if (!system || !bundle) Fail(std::string("cannot write ") + path + " from " + kSystemBundle);
}

double TimedRead(testsupport::TerraformDriver& driver, const char* project, std::size_t secrets) {
  testsupport::SecretsBlock block;
  block.project = Value::String(project);
  const Value config = block.ToConfig();
  const auto start = std::chrono::steady_clock::now();
  testsupport::ReadResult read = driver.Read(config);
  // Taken before the checks, so that inspecting the state adds nothing to the time.
  const double elapsed = MillisecondsSince(start);
  if (!read.status.ok()) Fail("ReadDataSource failed: " + read.status.error_message());
  if (!read.diagnostics.empty()) Fail(testsupport::DescribeDiagnostics(read.diagnostics));
  const Value* values = read.state ? read.state->Attribute("values") : nullptr;
  if (values == nullptr || !values->IsKnown() || values->size() != secrets) {
    Fail(std::string("the state of ") + project + " does not hold its secrets");
  }
  return elapsed;
}

}  // namespace vantle::bench
