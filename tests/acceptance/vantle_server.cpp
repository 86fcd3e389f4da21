/*
 * Connects a test HTTP server to sample data or to a handler the test supplies. With sample data,
 * each request goes through a lambda to sample_, which is loaded before the server is built.
 */
#include "tests/acceptance/vantle_server.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "tests/support/loopback_listener.h"

namespace vantle::acceptance {
namespace {

testsupport::FakeVantle LoadOrAbort(std::string_view sample_json) {
  std::string error;
  auto sample = testsupport::FakeVantle::Load(sample_json, error);
  // Bad sample data is a mistake in the test itself, so the process stops with the reason printed.
  if (!sample) {
    std::cerr << "sample data does not load: " << error << "\n";
    std::abort();
  }
  return *sample;
}

}  // namespace

VantleServer::VantleServer(std::string_view sample_json)
    : sample_(LoadOrAbort(sample_json)),
      server_([this](testsupport::Exchange& exchange) { sample_->Handle(exchange); }) {}

VantleServer::VantleServer(std::string_view sample_json, testsupport::TlsIdentity identity)
    : sample_(LoadOrAbort(sample_json)),
      server_([this](testsupport::Exchange& exchange) { sample_->Handle(exchange); },
              std::move(identity)) {}

// sample_ stays empty here, as only the given handler answers.
VantleServer::VantleServer(testsupport::TestServer::Handler handler)
    : server_(std::move(handler)) {}

std::vector<std::string> VantleServer::Targets() const {
  std::vector<std::string> targets;
  for (const auto& request : server_.requests()) targets.push_back(request.target);
  // Repeated requests stay in the list, so tests can count them.
  std::sort(targets.begin(), targets.end());
  return targets;
}

uint16_t UnusedLoopbackPort() {
  // The listener's socket is closed when it goes out of scope, leaving the port free.
  return testsupport::LoopbackListener([](int) {}).port();
}

}  // namespace vantle::acceptance
