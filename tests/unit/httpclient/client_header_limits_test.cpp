// The size limits of an answer's header block, over HTTP/1.1 and over HTTP/2 (where the block is
// compressed and split over frames before the client counts it): any one header inside a 10 MiB
// block reads, a larger block fails the read with words that say so.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "internal/httpclient/client.h"
#include "tests/support/http2_test_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_pki.h"
#include "tests/support/test_server.h"
#include "tests/unit/httpclient/fetch.h"

namespace vantle::httpclient {
namespace {

using testing::StartsWith;

constexpr size_t kMiB = 1 << 20;

struct Case {
  std::string name;
  size_t line_bytes;   // each "x-anything: xxx...\r\n" line, this long as the client counts it
  size_t block_bytes;  // lines are added until the block is at least this long
  bool reads;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"one 256 KiB line", 256 << 10, 0, true},
      {"one line of 9.5 MiB", 9 * kMiB + kMiB / 2, 0, true},
      {"9.5 MiB of 8 KiB lines", 8 << 10, 9 * kMiB + kMiB / 2, true},
      {"10.5 MiB of 8 KiB lines", 8 << 10, 10 * kMiB + kMiB / 2, false},
      {"one line of 10.5 MiB", 10 * kMiB + kMiB / 2, 0, false},
  };
  return cases;
}

// The value of a line of `line_bytes`: the name, ": " and the line's end take the rest.
std::string Value(const Case& c) { return std::string(c.line_bytes - 14, 'x'); }

size_t LineCount(const Case& c) {
  return c.block_bytes == 0 ? 1 : (c.block_bytes + c.line_bytes - 1) / c.line_bytes;
}

// Serves case i at path "/i", over one protocol; the client trusts its certificates.
class CaseServer {
 public:
  virtual ~CaseServer() = default;
  virtual std::string Url(size_t i) const = 0;
  virtual std::string Protocol() const = 0;
};

class Http1CaseServer : public CaseServer {
 public:
  Http1CaseServer() : server_([](testsupport::Exchange& exchange) { Answer(exchange); }) {}
  std::string Url(size_t i) const override { return server_.Url("/" + std::to_string(i)); }
  std::string Protocol() const override { return "HTTP/1.1"; }

 private:
  static void Answer(testsupport::Exchange& exchange) {
    const Case& c = Cases().at(std::stoul(exchange.request().Path().substr(1)));
    const std::string line = "x-anything: " + Value(c) + "\r\n";
    std::string head = "HTTP/1.1 200 OK\r\n";
    for (size_t n = LineCount(c); n > 0; --n) head += line;
    exchange.Write(head + "Content-Length: 2\r\n\r\n{}");
  }

  testsupport::TestServer server_;
};

class Http2CaseServer : public CaseServer {
 public:
  explicit Http2CaseServer(const testsupport::TlsIdentity& tls) : server_(Answer, tls) {}
  std::string Url(size_t i) const override { return server_.Url("/" + std::to_string(i)); }
  std::string Protocol() const override { return "HTTP/2.0"; }

 private:
  static testsupport::Http2TestServer::Answer Answer(const std::string& path) {
    const Case& c = Cases().at(std::stoul(path.substr(1)));
    testsupport::Http2TestServer::Answer answer{200, {}, "{}"};
    answer.fields.assign(LineCount(c), {"x-anything", Value(c)});
    return answer;
  }

  testsupport::Http2TestServer server_;
};

class HeaderLimitsTest : public testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() {
    pki_ = new testsupport::TestPki(testsupport::MakeTestPki());
    dir_ = new testsupport::TempDir();
    pki_->WriteTo(dir_->path());
  }
  static void TearDownTestSuite() {
    delete dir_;
    delete pki_;
  }

  static testsupport::TestPki* pki_;
  static testsupport::TempDir* dir_;
};

testsupport::TestPki* HeaderLimitsTest::pki_ = nullptr;
testsupport::TempDir* HeaderLimitsTest::dir_ = nullptr;

TEST_P(HeaderLimitsTest, AcceptsAnyHeaderLineInsideATenMebibyteBlockAndRefusesALargerBlock) {
  std::unique_ptr<CaseServer> server;
  if (std::string(GetParam()) == "HTTP2") {
    server = std::make_unique<Http2CaseServer>(pki_->server);
  } else {
    server = std::make_unique<Http1CaseServer>();
  }
  ClientOptions options = ClientOptions::FromEnvironment([](const char* name) {
    return std::string(name) == "SSL_CERT_FILE" ? dir_->File("ca.pem") : std::string();
  });
  Client client(options);
  for (size_t i = 0; i < Cases().size(); ++i) {
    SCOPED_TRACE(Cases()[i].name);
    const std::string url = server->Url(i);
    absl::StatusOr<Response> result = Fetch(client, url, "t");
    if (Cases()[i].reads) {
      ASSERT_TRUE(result.ok()) << result.status();
      EXPECT_EQ(result->protocol, server->Protocol());
      EXPECT_EQ(result->body, "{}");
    } else {
      EXPECT_FALSE(result.ok());
      EXPECT_THAT(std::string(result.status().message()),
                  StartsWith("Get \"" + url + "\": Too large response headers"));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Protocols, HeaderLimitsTest, testing::Values("HTTP1", "HTTP2"),
                         [](const testing::TestParamInfo<const char*>& protocol) {
                           return std::string(protocol.param);
                         });

}  // namespace
}  // namespace vantle::httpclient
