// The client against loopback servers: what a server receives, what comes back, redirects,
// refusals before sending, cancellation, connection reuse and concurrency.
#include "internal/httpclient/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "tests/support/gzip.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/test_server.h"
#include "tests/unit/httpclient/fetch.h"

namespace vantle::httpclient {
namespace {

using testing::HasSubstr;
using testing::StartsWith;
using testsupport::Exchange;
using testsupport::HttpRequest;
using testsupport::TestServer;
using namespace std::chrono_literals;

constexpr char kQuery[] = "env=prod&folder=%2Fdatabase&includeRoot=1&project=web+app";

// Polls until `done` holds; the tests' waits for another thread end this way, not by sleeping.
template <typename Predicate>
bool Eventually(Predicate done) {
  for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(10ms);
  return done();
}

std::vector<std::string> SortedHeaderNames(const HttpRequest& request) {
  std::vector<std::string> names;
  for (const auto& header : request.headers) names.push_back(header.first);
  std::sort(names.begin(), names.end());
  return names;
}

class ClientTest : public testing::Test {
 protected:
  Client client_{ClientOptions{}};
};

TEST_F(ClientTest, SendsOnlyHostAuthorizationAndAcceptEncoding) {
  TestServer server([](Exchange& exchange) { exchange.Respond(200, "{}"); });
  absl::StatusOr<Response> result = Fetch(client_, server.Url("/api/resolve?") + kQuery, "s3cret");
  ASSERT_TRUE(result.ok()) << result.status();

  std::vector<HttpRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const HttpRequest& seen = requests[0];
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.target, std::string("/api/resolve?") + kQuery);
  EXPECT_EQ(seen.version, "HTTP/1.1");
  EXPECT_THAT(SortedHeaderNames(seen),
              testing::ElementsAre("Accept-Encoding", "Authorization", "Host"));
  EXPECT_EQ(seen.Header("Host"), "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(seen.Header("Authorization"), "Bearer s3cret");
  EXPECT_EQ(seen.Header("Accept-Encoding"), "gzip");
  EXPECT_EQ(seen.body, "");
}

TEST_F(ClientTest, RequestTargetFollowsTheEndpointText) {
  struct Case {
    std::string endpoint_suffix;  // after http://127.0.0.1:PORT
    std::string target;
  };
  const Case cases[] = {
      {"", "/api/resolve?env=prod"},
      {"/", "//api/resolve?env=prod"},
      {"/vault", "/vault/api/resolve?env=prod"},
      {"/my vault", "/my%20vault/api/resolve?env=prod"},
      {"/a/../b", "/a/../b/api/resolve?env=prod"},
      {"?tenant=1", "/?tenant=1/api/resolve?env=prod"},
      {"#frag", "/"},
  };
  TestServer server([](Exchange& exchange) { exchange.Respond(200, "{}"); });
  for (const Case& c : cases) {
    absl::StatusOr<Response> result =
        Fetch(client_, server.Url(c.endpoint_suffix) + "/api/resolve?env=prod", "t");
    ASSERT_TRUE(result.ok()) << c.endpoint_suffix << ": " << result.status();
    EXPECT_EQ(server.requests().back().target, c.target) << c.endpoint_suffix;
  }
}

TEST_F(ClientTest, PassesStatusAndBodyThroughUnchanged) {
  struct Case {
    int status;
    std::string body;
  };
  const Case cases[] = {
      {200, R"({"secrets":{"A":"1"}})"},
      {204, ""},
      {201, "created"},
      {500, "boom"},
      {404, std::string("\0\xff not utf-8 \r\n", 15)},
      {302, "moved, but where?"},  // a redirect without Location is the final answer
  };
  for (const Case& c : cases) {
    TestServer server([&c](Exchange& exchange) { exchange.Respond(c.status, c.body); });
    absl::StatusOr<Response> result = Fetch(client_, server.Url("/api/resolve?env="), "t");
    ASSERT_TRUE(result.ok()) << c.status << ": " << result.status();
    EXPECT_EQ(result->status, c.status);
    EXPECT_EQ(result->body, c.body);
    EXPECT_EQ(result->protocol, "HTTP/1.1");
  }
}

TEST_F(ClientTest, DecodesGzipAndKeepsWhatArrivedOfBrokenGzip) {
  const std::string json = R"({"secrets":{"DB_PASSWORD":"hunter2"}})";
  std::string gzipped = testsupport::Gzip(json);
  TestServer server([&](Exchange& exchange) {
    std::string body = gzipped;
    if (exchange.request().Path() == "/broken") body = gzipped.substr(0, 10) + "garbage";
    exchange.Respond(200, body, {{"Content-Encoding", "gzip"}});
  });

  absl::StatusOr<Response> good = Fetch(client_, server.Url("/good"), "t");
  ASSERT_TRUE(good.ok()) << good.status();
  EXPECT_EQ(good->body, json);

  absl::StatusOr<Response> broken = Fetch(client_, server.Url("/broken"), "t");
  ASSERT_TRUE(broken.ok()) << broken.status();
  EXPECT_EQ(broken->status, 200);
  EXPECT_LT(broken->body.size(), json.size());
  EXPECT_EQ(json.substr(0, broken->body.size()), broken->body);
}

TEST_F(ClientTest, KeepsTheBodyReceivedBeforeTheConnectionBroke) {
  TestServer server([](Exchange& exchange) {
    exchange.Write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"secrets\":");
    exchange.Reset();
  });
  absl::StatusOr<Response> result = Fetch(client_, server.Url("/api/resolve"), "t");
  ASSERT_TRUE(result.ok()) << result.status();
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->body, "{\"secrets\":");
}

TEST_F(ClientTest, HoldsNoMoreOfABodyThanItsLimitsAllow) {
  const BodyLimits limits{.max_bytes = 1000, .whole_status = 200, .excerpt_bytes = 10};
  // Inflates to 1 MiB: the ceiling is applied to the bytes as they come out of gzip.
  const std::string bomb = testsupport::GzipOfRepeats(std::string(1 << 16, ' '), 16);
  struct Case {
    std::string path;
    int status;
    std::string body;
    bool gzip;
    bool past_ceiling;  // the exchange fails
    std::string kept;   // otherwise: the body as held
    size_t left_out;
    bool unread;  // an excerpt's answer not read to its end
  };
  const Case cases[] = {
      {"/at-ceiling", 200, std::string(1000, 'a'), false, false, std::string(1000, 'a'), 0, false},
      {"/past-ceiling", 200, std::string(1001, 'a'), false, true, "", 0, false},
      {"/bomb", 200, bomb, true, true, "", 0, false},
      {"/error", 500, "0123456789abcdef", false, false, "0123456789", 6, false},
      // Past the ceiling an excerpt only stops being read: what was counted is told.
      {"/error-bomb", 500, bomb, true, false, std::string(10, ' '), 990, true},
      {"/created", 201, std::string(900, 'c'), false, false, std::string(10, 'c'), 890, false},
  };
  for (const Case& c : cases) {
    TestServer server([&c](Exchange& exchange) {
      if (exchange.request().Path() == "/next") return exchange.Respond(200, "ok");
      testsupport::HeaderList headers;
      if (c.gzip) headers.emplace_back("Content-Encoding", "gzip");
      exchange.Respond(c.status, c.body, headers);
    });
    absl::StatusOr<Request> request = NewGetRequest(server.Url(c.path), nullptr);
    ASSERT_TRUE(request.ok()) << request.status();
    request->body_limits = limits;
    absl::StatusOr<Response> result = client_.Do(*request);
    if (c.past_ceiling) {
      EXPECT_TRUE(absl::IsOutOfRange(result.status())) << c.path << ": " << result.status();
      EXPECT_EQ(result.status().message(), "Get \"" + server.Url(c.path) +
                                               "\": the answer exceeded the ceiling of 1000 bytes");
    } else {
      ASSERT_TRUE(result.ok()) << c.path << ": " << result.status();
      EXPECT_EQ(result->status, c.status) << c.path;
      EXPECT_EQ(result->body, c.kept) << c.path;
      EXPECT_EQ(result->body_left_out, c.left_out) << c.path;
      EXPECT_EQ(result->body_unread_past_ceiling, c.unread) << c.path;
    }
    // Whatever became of that answer, the next one arrives as usual.
    absl::StatusOr<Response> next = Fetch(client_, server.Url("/next"), "t");
    ASSERT_TRUE(next.ok()) << c.path << ": " << next.status();
    EXPECT_EQ(next->body, "ok") << c.path;
  }
}

TEST_F(ClientTest, RefusesSchemesOtherThanHttpAndHttpsWithoutContactingAnyone) {
  TestServer server([](Exchange& exchange) { exchange.Respond(200, "{}"); });
  std::string port = std::to_string(server.port());
  struct Case {
    std::string url;
    std::string error;
  };
  const Case cases[] = {
      {"file:///etc/passwd", R"(Get "file:///etc/passwd": unsupported protocol scheme "file")"},
      {"ftp://127.0.0.1:" + port + "/x",
       "Get \"ftp://127.0.0.1:" + port + "/x\": unsupported protocol scheme \"ftp\""},
      {"vantle.example.com/api/resolve?env=",
       R"(Get "vantle.example.com/api/resolve?env=": unsupported protocol scheme "")"},
      {"localhost:" + port + "/api/resolve",
       "Get \"localhost:" + port + "/api/resolve\": unsupported protocol scheme \"localhost\""},
      {"http:///api/resolve", R"(Get "http:///api/resolve": http: no Host in request URL)"},
  };
  for (const Case& c : cases) {
    absl::StatusOr<Response> result = Fetch(client_, c.url, "t");
    EXPECT_FALSE(result.ok()) << c.url;
    EXPECT_EQ(result.status().message(), c.error);
  }
  EXPECT_EQ(server.connections(), 0);
}

TEST_F(ClientTest, ReportsAnUnparsableUrlWhenBuildingTheRequest) {
  absl::StatusOr<Request> built = NewGetRequest("http://127.0.0.1:80\n/api", nullptr);
  EXPECT_FALSE(built.ok());
  EXPECT_EQ(built.status().message(),
            R"(parse "http://127.0.0.1:80\n/api": net/url: invalid control character in URL)");
}

TEST_F(ClientTest, RefusesAControlCharacterInATokenBeforeSendingAnything) {
  TestServer server([](Exchange& exchange) { exchange.Respond(200, "{}"); });
  for (std::string token : std::vector<std::string>{"tok\n", "tok\r\nX-Injected: 1",
                                                    std::string("t\0k", 3), "del\x7f"}) {
    absl::StatusOr<Response> result = Fetch(client_, server.Url("/api/resolve?env="), token);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.status().message(),
              "Get \"" + server.Url("/api/resolve?env=") +
                  "\": net/http: invalid header field value for \"Authorization\"");
  }
  EXPECT_EQ(server.connections(), 0);
  // A tab is allowed.
  EXPECT_TRUE(Fetch(client_, server.Url("/"), "t\tk").ok());
}

TEST_F(ClientTest, ShowsAPasswordInTheUrlAsStarsAndNeverSendsIt) {
  TestServer server([](Exchange& exchange) { exchange.Respond(200, "{}"); });
  std::string url = "http://admin:hunter2@127.0.0.1:" + std::to_string(server.port()) + "/x";
  ASSERT_TRUE(Fetch(client_, url, "t").ok());
  EXPECT_EQ(server.requests()[0].Header("Authorization"), "Bearer t");

  absl::StatusOr<Response> refused = Fetch(client_, url, "bad\n");
  EXPECT_THAT(std::string(refused.status().message()),
              StartsWith("Get \"http://admin:***@127.0.0.1:"));
  EXPECT_THAT(std::string(refused.status().message()), testing::Not(HasSubstr("hunter2")));
}

TEST_F(ClientTest, FollowsEachRedirectStatusAsAGet) {
  for (int status : {301, 302, 303, 307, 308}) {
    TestServer server([status](Exchange& exchange) {
      if (exchange.request().Path() == "/start") {
        exchange.Respond(status, "", {{"Location", "/next?from=start"}});
      } else {
        exchange.Respond(200, "arrived");
      }
    });
    absl::StatusOr<Response> result = Fetch(client_, server.Url("/start"), "t");
    ASSERT_TRUE(result.ok()) << status << ": " << result.status();
    EXPECT_EQ(result->body, "arrived");
    std::vector<HttpRequest> seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].method, "GET");
    EXPECT_EQ(seen[1].target, "/next?from=start");
    EXPECT_EQ(seen[1].Header("Authorization"), "Bearer t");  // same host
    EXPECT_EQ(seen[1].Header("Referer"), server.Url("/start"));
  }
}

TEST_F(ClientTest, StopsAfterTenRequestsInOneChain) {
  // /hop?n=N redirects to /hop?n=N+1 until N reaches `last`.
  auto make_server = [](int last) {
    return std::make_unique<TestServer>([last](Exchange& exchange) {
      int n = std::stoi(exchange.request().Query().substr(2));
      if (n == last) return exchange.Respond(200, "done");
      exchange.Respond(302, "", {{"Location", "/hop?n=" + std::to_string(n + 1)}});
    });
  };
  auto endless = make_server(-1);
  absl::StatusOr<Response> stopped = Fetch(client_, endless->Url("/hop?n=0"), "t");
  EXPECT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.status().message(), R"(Get "/hop?n=10": stopped after 10 redirects)");
  EXPECT_EQ(endless->requests().size(), 10u);

  auto nine = make_server(9);
  absl::StatusOr<Response> done = Fetch(client_, nine->Url("/hop?n=0"), "t");
  ASSERT_TRUE(done.ok()) << done.status();
  EXPECT_EQ(done->body, "done");
}

TEST_F(ClientTest, FailsOnALocationThatDoesNotParse) {
  TestServer server([](Exchange& exchange) { exchange.Respond(302, "", {{"Location", ":nope"}}); });
  absl::StatusOr<Response> result = Fetch(client_, server.Url("/start"), "t");
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(
      result.status().message(),
      "Get \"" + server.Url("/start") +
          R"(": failed to parse Location header ":nope": parse ":nope": missing protocol scheme)");
}

TEST_F(ClientTest, NeverFollowsARedirectToAnotherScheme) {
  TestServer target([](Exchange& exchange) { exchange.Respond(200, "secret file"); });
  std::string ftp = "ftp://127.0.0.1:" + std::to_string(target.port()) + "/file";
  TestServer server([&](Exchange& exchange) {
    std::string location = exchange.request().Path() == "/ftp" ? ftp : "file:///etc/passwd";
    exchange.Respond(302, "", {{"Location", location}});
  });
  absl::StatusOr<Response> to_ftp = Fetch(client_, server.Url("/ftp"), "t");
  EXPECT_EQ(to_ftp.status().message(), "Get \"" + ftp + "\": unsupported protocol scheme \"ftp\"");
  absl::StatusOr<Response> to_file = Fetch(client_, server.Url("/file"), "t");
  EXPECT_EQ(to_file.status().message(),
            R"(Get "file:///etc/passwd": unsupported protocol scheme "file")");
  EXPECT_EQ(target.connections(), 0);
}

// A chain over two servers; each hop records the Host and Authorization it carried.
class RedirectWeb {
 public:
  // Answers `path` with a 302 to `location`, or 200 when no route is set.
  void Route(std::string path, std::string location) {
    routes_[std::move(path)] = std::move(location);
  }
  void Serve(Exchange& exchange) {
    {
      std::lock_guard lock(mu_);
      hops_.emplace_back(exchange.request().Path(), exchange.request().Header("Authorization"));
    }
    auto route = routes_.find(exchange.request().Path());
    if (route == routes_.end()) return exchange.Respond(200, "end");
    exchange.Respond(302, "", {{"Location", route->second}});
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> hops() {
    std::lock_guard lock(mu_);
    return hops_;
  }

 private:
  std::map<std::string, std::string> routes_;
  std::mutex mu_;
  std::vector<std::pair<std::string, std::optional<std::string>>> hops_;
};

TEST_F(ClientTest, KeepsAuthorizationOnlyWithinTheFirstHostsDomain) {
  RedirectWeb web;
  TestServer a([&](Exchange& exchange) { web.Serve(exchange); });
  TestServer b([&](Exchange& exchange) { web.Serve(exchange); });
  web.Route("/start", a.Url("/subdomain", "a.localhost"));
  web.Route("/subdomain", b.Url("/other-port", "localhost"));
  web.Route("/other-port", a.Url("/other-host", "127.0.0.1"));
  web.Route("/other-host", a.Url("/back-home", "localhost"));

  absl::StatusOr<Response> result = Fetch(client_, a.Url("/start", "localhost"), "t");
  ASSERT_TRUE(result.ok()) << result.status();
  using Hop = std::pair<std::string, std::optional<std::string>>;
  EXPECT_THAT(web.hops(),
              testing::ElementsAre(Hop{"/start", "Bearer t"}, Hop{"/subdomain", "Bearer t"},
                                   Hop{"/other-port", "Bearer t"}, Hop{"/other-host", std::nullopt},
                                   Hop{"/back-home", std::nullopt}));
}

TEST_F(ClientTest, SendsTheRefererWithoutUserInformation) {
  RedirectWeb web;
  TestServer server([&](Exchange& exchange) { web.Serve(exchange); });
  web.Route("/start", "/next");
  std::string start = "http://user:pw@127.0.0.1:" + std::to_string(server.port()) + "/start?x=1";
  ASSERT_TRUE(Fetch(client_, start, "t").ok());
  std::vector<HttpRequest> seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[0].Header("Referer"));
  EXPECT_EQ(seen[1].Header("Referer"), server.Url("/start?x=1"));
}

TEST_F(ClientTest, ReusesAnIdleConnection) {
  TestServer server([](Exchange& exchange) { exchange.Respond(200, "{}"); });
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Fetch(client_, server.Url("/"), "t").ok());
  EXPECT_EQ(server.connections(), 1);
}

TEST_F(ClientTest, SendsAgainWhenAReusedConnectionWasClosedMeanwhile) {
  // The server closes every connection after one answer without saying so beforehand.
  TestServer server([](Exchange& exchange) {
    exchange.Respond(200, exchange.request().Path());
    exchange.Close();
  });
  for (const char* path : {"/one", "/two"}) {
    absl::StatusOr<Response> result = Fetch(client_, server.Url(path), "t");
    ASSERT_TRUE(result.ok()) << result.status();
    EXPECT_EQ(result->body, path);
  }
  EXPECT_EQ(server.connections(), 2);
}

TEST_F(ClientTest, NeverSendsAgainARequestWhoseFreshConnectionClosedUnanswered) {
  TestServer server([](Exchange& exchange) { exchange.Close(); });
  absl::StatusOr<Response> result = Fetch(client_, server.Url("/api/resolve"), "t");
  EXPECT_FALSE(result.ok());
  EXPECT_THAT(std::string(result.status().message()),
              StartsWith("Get \"" + server.Url("/api/resolve") + "\": "));
  EXPECT_THAT(std::string(result.status().message()), HasSubstr("Empty reply from server"));
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ClientTest, ReportsAConnectionRefusedInTheNetworkLayersWords) {
  testsupport::RefusingLoopbackPort refusing;
  std::string url = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/api/resolve";
  absl::StatusOr<Response> result = Fetch(client_, url, "t");
  EXPECT_FALSE(result.ok());
  EXPECT_THAT(std::string(result.status().message()), StartsWith("Get \"" + url + "\": "));
  EXPECT_THAT(std::string(result.status().message()), HasSubstr("Couldn't connect to server"));
}

TEST_F(ClientTest, CancellingWhileWaitingForTheAnswerEndsTheWaitAndTheConnection) {
  std::promise<bool> client_closed;
  TestServer server(
      [&](Exchange& exchange) { client_closed.set_value(exchange.WaitForClientClose(60s)); });
  cancel::SignalPtr signal = cancel::Signal::Make();
  auto pending = std::async(
      std::launch::async, [&] { return Fetch(client_, server.Url("/api/resolve"), "t", signal); });
  ASSERT_TRUE(Eventually([&] { return server.requests().size() == 1; }));
  signal->Cancel();
  absl::StatusOr<Response> result = pending.get();
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.status().code(), absl::StatusCode::kCancelled);
  EXPECT_EQ(result.status().message(),
            "Get \"" + server.Url("/api/resolve") + "\": context canceled");
  EXPECT_TRUE(client_closed.get_future().get());
}

TEST_F(ClientTest, ACancelledSignalSendsNothing) {
  TestServer server([](Exchange& exchange) { exchange.Respond(200, "{}"); });
  cancel::SignalPtr signal = cancel::Signal::Make();
  signal->Cancel();
  absl::StatusOr<Response> result = Fetch(client_, server.Url("/"), "t", signal);
  EXPECT_EQ(result.status().code(), absl::StatusCode::kCancelled);
  EXPECT_EQ(result.status().message(), "Get \"" + server.Url("/") + "\": context canceled");
  EXPECT_EQ(server.connections(), 0);
}

TEST_F(ClientTest, CancellingDuringTheBodyKeepsWhatArrived) {
  std::promise<bool> body_read;
  TestServer server([&](Exchange& exchange) {
    exchange.Write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n{x");
    body_read.set_value(exchange.WaitForClientToRead(30s));
    exchange.WaitForClientClose(30s);  // the rest of the body never comes
  });
  cancel::SignalPtr signal = cancel::Signal::Make();
  auto pending = std::async(
      std::launch::async, [&] { return Fetch(client_, server.Url("/api/resolve"), "t", signal); });
  ASSERT_TRUE(body_read.get_future().get());
  signal->Cancel();
  absl::StatusOr<Response> result = pending.get();
  ASSERT_TRUE(result.ok()) << result.status();
  EXPECT_EQ(result->status, 200);
  EXPECT_GE(result->body.size(), 2u);
  EXPECT_EQ(result->body, "{" + std::string(result->body.size() - 1, 'x'));
}

TEST_F(ClientTest, ServesFiftyConcurrentRequests) {
  TestServer server([](Exchange& exchange) {
    exchange.Sleep(20ms);  // keeps the requests in flight together
    exchange.Respond(200, exchange.request().Query());
  });
  std::vector<std::future<absl::StatusOr<Response>>> results;
  for (int i = 0; i < 50; ++i) {
    results.push_back(std::async(std::launch::async, [&, i] {
      return Fetch(client_, server.Url("/api/resolve?n=" + std::to_string(i)), "t");
    }));
  }
  for (int i = 0; i < 50; ++i) {
    absl::StatusOr<Response> result = results[i].get();
    ASSERT_TRUE(result.ok()) << result.status();
    EXPECT_EQ(result->body, "n=" + std::to_string(i));
  }
  EXPECT_EQ(server.requests().size(), 50u);
}

}  // namespace
}  // namespace vantle::httpclient
