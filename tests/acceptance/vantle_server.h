// A fake vantle server for one acceptance test on an ephemeral 127.0.0.1 port: it answers as the
// fake vantle server does from sample data, or as the test's handler likes, and keeps every request
// it received. Thread-safe as TestServer is.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/fake_vantle.h"
#include "tests/support/test_server.h"

namespace vantle::acceptance {

class VantleServer {
 public:
  // Serves `sample_json` ({"token": ..., "projects": ...}); aborts on sample data that does not
  // load.
  explicit VantleServer(std::string_view sample_json);
  // The same over TLS with `identity`.
  VantleServer(std::string_view sample_json, testsupport::TlsIdentity identity);
  explicit VantleServer(testsupport::TestServer::Handler handler);

  // "http://127.0.0.1:PORT" (https over TLS), or another host name than 127.0.0.1.
  std::string Url(std::string_view host = "127.0.0.1") const { return server_.Url("", host); }
  std::vector<testsupport::HttpRequest> requests() const { return server_.requests(); }
  // The target (path and query) of every request received so far, sorted: Terraform reads blocks
  // in no fixed order.
  std::vector<std::string> Targets() const;

 private:
  std::optional<testsupport::FakeVantle> sample_;
  testsupport::TestServer server_;  // last: its handler uses sample_
};

// A loopback port on which nothing listens.
uint16_t UnusedLoopbackPort();

}  // namespace vantle::acceptance
