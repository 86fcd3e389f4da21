// The client's DEBUG lines on the logger a request carries: each request before it is sent (with
// its proxy), each redirect followed, the outcome; never a credential, and nothing at all when
// DEBUG is off.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <regex>

#include "internal/httpclient/client.h"
#include "internal/logging/logger.h"
#include "tests/support/captured_log.h"
#include "tests/support/test_proxy.h"
#include "tests/support/test_server.h"
#include "tests/unit/httpclient/fetch.h"

namespace vantle::httpclient {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testsupport::CapturedLog;
using testsupport::Exchange;
using testsupport::TestServer;

const std::string kToken = "tok-LOGCHECK-31f7";

class ClientLogTest : public testing::Test {
 protected:
  void SetUp() override {
    logging::SetProviderAddress("registry.terraform.io/tools/vantle");
    ::unsetenv("TF_LOG_PROVIDER_VANTLE");
  }
  void TearDown() override { ::unsetenv("TF_LOG_PROVIDER_VANTLE"); }

  // The provider's logger as a call hands it on, with one of the call's fields.
  static logging::Logger CallLogger() {
    return logging::Logger(logging::Module::kProvider).With({{"tf_req_id", "call-1"}});
  }
  static std::string Message(const std::string& line) {
    std::smatch match;
    std::regex_search(line, match, std::regex(R"re("@message":"([^"]*)")re"));
    return match[1];
  }
  static std::vector<std::string> Messages(const std::vector<std::string>& lines) {
    std::vector<std::string> messages;
    for (const std::string& line : lines) messages.push_back(Message(line));
    return messages;
  }

  Client client_{ClientOptions{}};
};

TEST_F(ClientLogTest, TellsEachRequestTheRedirectAndTheAnswerWithoutTheCredentials) {
  // The redirect names the token, as a server echoing the request may.
  TestServer server([](Exchange& exchange) {
    if (exchange.request().Path() == "/start") {
      exchange.Respond(302, "", {{"Location", "/next?echo=" + kToken}});
    } else {
      exchange.Respond(200, "hello");
    }
  });
  const std::string base = "http://admin:hunter2@127.0.0.1:" + std::to_string(server.port());
  const std::string shown = "http://admin:***@127.0.0.1:" + std::to_string(server.port());
  CapturedLog log;
  absl::StatusOr<Response> result =
      Fetch(client_, base + "/start?env=prod", kToken, nullptr, CallLogger());
  ASSERT_TRUE(result.ok()) << result.status();

  const std::vector<std::string> lines = log.Lines();
  ASSERT_THAT(Messages(lines), ElementsAre("Sending HTTP request", "Following HTTP redirect",
                                           "Sending HTTP request", "Received HTTP response"))
      << log.Text();
  for (const std::string& line : lines) {
    EXPECT_THAT(line, HasSubstr(R"("@level":"debug")"));
    EXPECT_THAT(line, HasSubstr(R"("@module":"vantle")"));
    EXPECT_THAT(line, HasSubstr(R"("tf_req_id":"call-1")"));
    EXPECT_THAT(line, Not(HasSubstr("LOGCHECK")));
    EXPECT_THAT(line, Not(HasSubstr("hunter2")));
    EXPECT_THAT(line, Not(HasSubstr("http_proxy")));  // no proxy in the environment's place
  }
  EXPECT_THAT(lines[0], HasSubstr(R"("http_method":"GET")"));
  EXPECT_THAT(lines[0], HasSubstr(R"("http_url":")" + shown + R"(/start?env=prod")"));
  EXPECT_THAT(lines[1], HasSubstr(R"("http_status":302)"));
  EXPECT_THAT(lines[1], HasSubstr(R"("http_location":")" + shown + R"(/next?echo=***")"));
  EXPECT_THAT(lines[2], HasSubstr(R"("http_url":")" + shown + R"(/next?echo=***")"));
  EXPECT_THAT(lines[3], HasSubstr(R"("http_status":200)"));
  EXPECT_THAT(lines[3], HasSubstr(R"("http_body_bytes":5)"));
  EXPECT_THAT(lines[3], HasSubstr(R"("http_protocol":"HTTP/1.1")"));
  EXPECT_TRUE(std::regex_search(lines[3], std::regex(R"("http_duration_ms":\d+)"))) << lines[3];
}

TEST_F(ClientLogTest, TellsTheCauseOfAFailure) {
  TestServer loop([](Exchange& exchange) {
    exchange.Respond(302, "", {{"Location", "/again?token=" + kToken}});
  });
  CapturedLog log;
  absl::StatusOr<Response> result =
      Fetch(client_, loop.Url("/start"), kToken, nullptr, CallLogger());
  ASSERT_FALSE(result.ok());
  std::vector<std::string> failed = log.WithMessage("HTTP request failed");
  ASSERT_EQ(failed.size(), 1u) << log.Text();
  EXPECT_THAT(failed[0],
              HasSubstr(R"("error":"Get \"/again?token=***\": stopped after 10 redirects")"));
  EXPECT_EQ(log.WithMessage("Following HTTP redirect").size(), 9u);
  EXPECT_THAT(log.Text(), Not(HasSubstr("LOGCHECK")));
}

TEST_F(ClientLogTest, NamesTheProxyWithoutItsCredentials) {
  testsupport::TestProxy proxy;
  TestServer origin([](Exchange& exchange) { exchange.Respond(200, "{}"); });
  ClientOptions options;
  options.proxy =
      ProxyConfig("http://puser:ppass@127.0.0.1:" + std::to_string(proxy.port()), "", "");
  Client client(options);
  CapturedLog log;
  absl::StatusOr<Response> result =
      Fetch(client, origin.Url("/api/resolve", "vantle.test"), kToken, nullptr, CallLogger());
  ASSERT_TRUE(result.ok()) << result.status();
  std::vector<std::string> sending = log.WithMessage("Sending HTTP request");
  ASSERT_EQ(sending.size(), 1u) << log.Text();
  EXPECT_THAT(sending[0], HasSubstr(R"("http_proxy":"http://127.0.0.1:)" +
                                    std::to_string(proxy.port()) + "\""));
  EXPECT_THAT(log.Text(), Not(HasSubstr("ppass")));
}

TEST_F(ClientLogTest, WritesNothingWhenDebugIsOffOrTheRequestHasNoLogger) {
  TestServer server([](Exchange& exchange) { exchange.Respond(200, "{}"); });
  CapturedLog log;
  ASSERT_TRUE(Fetch(client_, server.Url("/"), kToken).ok());
  ::setenv("TF_LOG_PROVIDER_VANTLE", "info", 1);
  ASSERT_TRUE(Fetch(client_, server.Url("/"), kToken, nullptr, CallLogger()).ok());
  EXPECT_EQ(log.Text(), "");
}

}  // namespace
}  // namespace vantle::httpclient
