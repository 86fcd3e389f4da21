// The process's default client: nothing of libcurl is loaded before the first request, and the
// proxy variables are read then, once. One test, since both facts hold once per process.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "internal/httpclient/client.h"
#include "tests/support/test_proxy.h"
#include "tests/support/test_server.h"
#include "tests/unit/httpclient/fetch.h"

namespace vantle::httpclient {
namespace {

bool LibcurlLoaded() {
  void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

TEST(DefaultClientTest, LoadsLibcurlAndReadsTheProxyVariablesAtTheFirstRequest) {
  testsupport::TestProxy proxy;
  testsupport::TestServer origin(
      [](testsupport::Exchange& exchange) { exchange.Respond(200, "ok"); });
  ASSERT_EQ(unsetenv("NO_PROXY"), 0);
  ASSERT_EQ(unsetenv("no_proxy"), 0);
  ASSERT_EQ(setenv("http_proxy", "http://127.0.0.1:1", 1), 0);  // the upper-case form wins
  ASSERT_EQ(setenv("HTTP_PROXY", proxy.Url().c_str(), 1), 0);

  Client& client = Client::Default();
  EXPECT_EQ(&client, &Client::Default());
  EXPECT_FALSE(LibcurlLoaded());

  ResponseResult first = Fetch(client, origin.Url("/first", "vantle.test"), "t");
  ASSERT_TRUE(first.response) << first.error;
  EXPECT_TRUE(LibcurlLoaded());

  // Read once: a later change of the environment does not matter.
  ASSERT_EQ(setenv("HTTP_PROXY", "http://127.0.0.1:1", 1), 0);
  ResponseResult second = Fetch(client, origin.Url("/second", "vantle.test"), "t");
  ASSERT_TRUE(second.response) << second.error;
  EXPECT_EQ(proxy.requests().size(), 2u);
}

}  // namespace
}  // namespace vantle::httpclient
