// fake-vantle-server: serves the vantle resolve endpoint on 127.0.0.1 from a JSON file of sample
// secrets, for the demo and the end-to-end tests. Prints its port on standard output, logs each
// request on standard error, and runs until SIGTERM or SIGINT.
//
//   fake-vantle-server --data FILE [--token TOKEN] [--tls-cert PEM --tls-key PEM]
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

#include "tests/support/fake_vantle.h"
#include "tests/support/test_server.h"

namespace {

using vantle::testsupport::Exchange;
using vantle::testsupport::FakeVantle;
using vantle::testsupport::TestServer;
using vantle::testsupport::TlsIdentity;

struct Options {
  std::string data, token, tls_cert, tls_key;
};

bool ReadFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  text = out.str();
  return static_cast<bool>(in);
}

int Usage() {
  std::cerr << "usage: fake-vantle-server --data FILE [--token TOKEN] "
               "[--tls-cert PEM --tls-key PEM]\n";
  return 2;
}

bool ParseArgs(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    std::string value = argv[i + 1];
    if (flag == "--data")
      options.data = value;
    else if (flag == "--token")
      options.token = value;
    else if (flag == "--tls-cert")
      options.tls_cert = value;
    else if (flag == "--tls-key")
      options.tls_key = value;
    else
      return false;
  }
  return argc % 2 == 1 && !options.data.empty() &&
         options.tls_cert.empty() == options.tls_key.empty();
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseArgs(argc, argv, options)) return Usage();
  std::string json, error;
  if (!ReadFile(options.data, json)) {
    std::cerr << "fake-vantle-server: cannot read " << options.data << "\n";
    return 1;
  }
  std::optional<FakeVantle> vantle = FakeVantle::Load(json, error);
  if (!vantle) {
    std::cerr << "fake-vantle-server: " << options.data << ": " << error << "\n";
    return 1;
  }
  if (!options.token.empty()) vantle->set_token(options.token);
  std::optional<TlsIdentity> tls;
  if (!options.tls_cert.empty()) {
    tls.emplace();
    if (!ReadFile(options.tls_cert, tls->cert_pem) || !ReadFile(options.tls_key, tls->key_pem)) {
      std::cerr << "fake-vantle-server: cannot read the TLS certificate or key\n";
      return 1;
    }
  }

  // Block the stop signals before any thread starts, so that only sigwait below receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  std::mutex log_mu;
  TestServer server(
      [&](Exchange& exchange) {
        vantle->Handle(exchange);
        std::lock_guard lock(log_mu);
        std::cerr << "fake-vantle-server: " << exchange.request().method << " "
                  << exchange.request().target << "\n";
      },
      tls);
  std::cout << server.port() << std::endl;

  int received = 0;
  sigwait(&stop_signals, &received);
  return 0;
}
