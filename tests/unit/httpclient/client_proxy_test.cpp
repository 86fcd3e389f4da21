// The client through a loopback forwarding proxy: absolute-form requests for http, CONNECT tunnels
// for https, which hosts go direct, and failures on the way through a proxy. Made-up host names
// work because the proxy sends every request to 127.0.0.1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/httpclient/client.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/stream.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_pki.h"
#include "tests/support/test_proxy.h"
#include "tests/support/test_server.h"
#include "tests/unit/httpclient/fetch.h"

namespace vantle::httpclient {
namespace {

using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;
using testsupport::Exchange;
using testsupport::TestProxy;
using testsupport::TestServer;

TestServer::Handler Answer(std::string body) {
  return [body](Exchange& exchange) { exchange.Respond(200, body); };
}

TEST(ClientProxyTest, SendsHttpRequestsToTheProxyInAbsoluteForm) {
  TestProxy proxy;
  TestServer origin(Answer("from origin"));
  ClientOptions options;
  // A proxy setting without a scheme is an http proxy.
  options.proxy = ProxyConfig("127.0.0.1:" + std::to_string(proxy.port()), "", "");
  Client client(options);
  std::string url = origin.Url("/api/resolve?env=prod", "vantle.test");

  absl::StatusOr<Response> result = Fetch(client, url, "t");
  ASSERT_TRUE(result.ok()) << result.status();
  EXPECT_EQ(result->body, "from origin");
  ASSERT_EQ(proxy.requests().size(), 1u);
  const testsupport::HttpRequest seen = proxy.requests()[0];
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.target, url);
  EXPECT_EQ(seen.Header("Host"), "vantle.test:" + std::to_string(origin.port()));
  EXPECT_EQ(seen.Header("Authorization"), "Bearer t");
  EXPECT_FALSE(seen.Header("Proxy-Connection"));
  EXPECT_FALSE(seen.Header("Accept"));
  ASSERT_EQ(origin.requests().size(), 1u);
  EXPECT_EQ(origin.requests()[0].target, "/api/resolve?env=prod");
}

TEST(ClientProxyTest, TunnelsHttpsRequestsWithConnectAndShowsTheProxyNoToken) {
  testsupport::TestPki pki = testsupport::MakeTestPki({"vantle.test"});
  testsupport::TempDir dir;
  pki.WriteTo(dir.path());
  TestProxy proxy;
  TestServer origin(Answer("secure"), pki.server);
  ClientOptions options;
  options.proxy = ProxyConfig("", proxy.Url(), "");
  options.roots.cert_file = dir.File("ca.pem");
  Client client(options);

  absl::StatusOr<Response> result = Fetch(client, origin.Url("/api/resolve", "vantle.test"), "t");
  ASSERT_TRUE(result.ok()) << result.status();
  EXPECT_EQ(result->body, "secure");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].method, "CONNECT");
  EXPECT_EQ(proxy.requests()[0].target, "vantle.test:" + std::to_string(origin.port()));
  EXPECT_FALSE(proxy.requests()[0].Header("Authorization"));
  EXPECT_EQ(origin.requests()[0].Header("Authorization"), "Bearer t");
}

TEST(ClientProxyTest, LoopbackHostsAndNoProxyExceptionsGoDirect) {
  struct Case {
    std::string no_proxy;
    std::string host;
    bool proxied;
  };
  const Case cases[] = {
      {"", "127.0.0.1", false},
      {"", "localhost", false},
      {"", "a.localhost", true},
      {"localhost", "a.localhost", false},
      {".localhost", "a.localhost", false},
      {"*", "a.localhost", false},
      {"a.localhost:1", "a.localhost", true},
      {"other.test, A.LOCALHOST", "a.localhost", false},
  };
  TestServer origin(Answer("ok"));
  for (const Case& c : cases) {
    TestProxy proxy;
    ClientOptions options;
    options.proxy = ProxyConfig(proxy.Url(), "", c.no_proxy);
    Client client(options);
    absl::StatusOr<Response> result = Fetch(client, origin.Url("/", c.host), "t");
    EXPECT_TRUE(result.ok()) << c.no_proxy << " / " << c.host << ": " << result.status();
    EXPECT_EQ(proxy.requests().size(), c.proxied ? 1u : 0u) << c.no_proxy << " / " << c.host;
  }
}

// A port on which nothing listens.
uint16_t ClosedPort() {
  testsupport::LoopbackListener probe([](int) {});
  return probe.port();
}

TEST(ClientProxyTest, NamesTheProxyWhenTheWayThroughItFails) {
  testsupport::TestPki pki = testsupport::MakeTestPki({"vantle.test"});
  testsupport::TempDir dir;
  pki.WriteTo(dir.path());
  TestServer origin(Answer("{}"), pki.server);
  TestServer plain_origin(Answer("{}"));
  const std::string closed = "127.0.0.1:" + std::to_string(ClosedPort());
  // Answers every CONNECT with a refusal.
  testsupport::LoopbackListener refusing([](int fd) {
    testsupport::Stream stream(fd);
    char buffer[4096];
    stream.Read(buffer, sizeof buffer);
    stream.Write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
  });
  const std::string refusing_at = "127.0.0.1:" + std::to_string(refusing.port());
  TestProxy working;

  struct Case {
    std::string name;
    std::string proxy;  // with credentials, which no cause may show
    std::string url;
    std::string shown;  // the proxy as the cause names it; "" when the cause must not
    std::string words;  // libcurl's, or the origin's
  };
  const Case cases[] = {
      {"nothing listens, https", "http://user:pw@" + closed, origin.Url("/", "vantle.test"),
       "http://" + closed, "Couldn't connect to server"},
      {"nothing listens, http", "http://user:pw@" + closed, plain_origin.Url("/", "vantle.test"),
       "http://" + closed, "Couldn't connect to server"},
      {"CONNECT refused", "http://user:pw@" + refusing_at, origin.Url("/", "vantle.test"),
       "http://" + refusing_at, "403"},
      // Through a tunnel that the proxy opened, a certificate no CA vouches for is the origin's.
      {"untrusted origin", "http://user:pw@127.0.0.1:" + std::to_string(working.port()),
       origin.Url("/", "vantle.test"), "", "SSL certificate problem"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientOptions options;
    options.proxy = ProxyConfig(c.proxy, c.proxy, "");
    Client client(options);
    absl::StatusOr<Response> result = Fetch(client, c.url, "t");
    ASSERT_FALSE(result.ok());
    const std::string frame = "Get \"" + c.url + "\": ";
    EXPECT_THAT(std::string(result.status().message()),
                StartsWith(c.shown.empty() ? frame : frame + "proxy " + c.shown + ": "));
    EXPECT_THAT(std::string(result.status().message()), HasSubstr(c.words));
    EXPECT_THAT(std::string(result.status().message()), Not(HasSubstr("pw@")));
    if (c.shown.empty()) {
      EXPECT_THAT(std::string(result.status().message()), Not(HasSubstr("proxy")));
    }
  }
}

}  // namespace
}  // namespace vantle::httpclient
