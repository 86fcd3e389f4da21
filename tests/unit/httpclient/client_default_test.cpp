// The process's default client: nothing is started before the first request, and the proxy
// variables are read then, once. One test, since both facts hold once per process.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "internal/httpclient/client.h"
#include "tests/support/test_proxy.h"
#include "tests/support/test_server.h"
#include "tests/unit/httpclient/fetch.h"

namespace vantle::httpclient {
namespace {

long ThreadCount() {
  return std::distance(std::filesystem::directory_iterator("/proc/self/task"), {});
}

TEST(DefaultClientTest, StartsNothingBeforeTheFirstRequestAndReadsTheProxyVariablesThen) {
  testsupport::TestProxy proxy;
  testsupport::TestServer origin(
      [](testsupport::Exchange& exchange) { exchange.Respond(200, "ok"); });
  ASSERT_EQ(unsetenv("NO_PROXY"), 0);
  ASSERT_EQ(unsetenv("no_proxy"), 0);
  ASSERT_EQ(setenv("http_proxy", "http://127.0.0.1:1", 1), 0);  // the upper-case form wins
  ASSERT_EQ(setenv("HTTP_PROXY", proxy.Url().c_str(), 1), 0);

  // Nothing runs yet: no transfer thread (the servers' threads wait for connections already).
  const long threads = ThreadCount();
  Client& client = Client::Default();
  EXPECT_EQ(&client, &Client::Default());
  EXPECT_EQ(ThreadCount(), threads);

  absl::StatusOr<Response> first = Fetch(client, origin.Url("/first", "vantle.test"), "t");
  ASSERT_TRUE(first.ok()) << first.status();

  // Read once: a later change of the environment does not matter.
  ASSERT_EQ(setenv("HTTP_PROXY", "http://127.0.0.1:1", 1), 0);
  absl::StatusOr<Response> second = Fetch(client, origin.Url("/second", "vantle.test"), "t");
  ASSERT_TRUE(second.ok()) << second.status();
  EXPECT_EQ(proxy.requests().size(), 2u);
}

}  // namespace
}  // namespace vantle::httpclient
