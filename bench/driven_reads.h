// What the process benchmarks share: failing the run, the clock, the trust bundle of an https
// endpoint, and a ReadDataSource timed at the client and checked. Functions of the benchmark's
// threads; Fail ends the program.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "tests/support/terraform_driver.h"

namespace vantle::bench {

inline constexpr char kToken[] = "bench-token";
// The answer to a small read: three secrets.
inline constexpr char kSmallAnswer[] =
    R"({"secrets":{"API_KEY":"k-5f1c2a","DB_PASSWORD":"hunter2","DB_USER":"app"}})";
inline constexpr std::size_t kSmallAnswerSecrets = 3;

// Writes `why` to standard error and ends the run with status 2.
[[noreturn]] void Fail(const std::string& why);

double MillisecondsSince(std::chrono::steady_clock::time_point start);

// The trust store a user's https endpoint is verified against, as in the issue's set-up: the
// system's bundle (/etc/ssl/certs/ca-certificates.crt) with `ca_pem` appended, written to `path`.
void WriteTrustBundle(const std::string& path, const std::string& ca_pem);

// Reads a vantle_secrets block of `project`, checks that the state holds `secrets` values and
// returns the milliseconds the call took at the client. Fails the run otherwise.
double TimedRead(testsupport::TerraformDriver& driver, const char* project, std::size_t secrets);

}  // namespace vantle::bench
