// The fake vantle server that the demo and the end-to-end tests run, driven by the client: started
// as its own process, it prints its port and answers from the example secrets.
#include <gtest/gtest.h>

#include "internal/httpclient/client.h"
#include "tests/support/child_process.h"
#include "tests/unit/httpclient/fetch.h"

namespace vantle::httpclient {
namespace {

using namespace std::chrono_literals;

// The fake server started on the sample data in `data` (under examples/), and its resolve URL.
struct StartedServer {
  std::optional<testsupport::ChildProcess> process;
  std::string resolve_url;
};

StartedServer Start(const std::string& data) {
  StartedServer started{testsupport::ChildProcess::Start(
                            {FAKE_VANTLE_SERVER, "--data", VANTLE_EXAMPLES_DIR "/" + data}),
                        ""};
  EXPECT_TRUE(started.process);
  std::optional<std::string> port = started.process ? started.process->ReadLine(30s) : std::nullopt;
  EXPECT_TRUE(port) << "no port printed";
  if (port) started.resolve_url = "http://127.0.0.1:" + *port + "/api/resolve?";
  return started;
}

TEST(FakeVantleServerTest, ResolvesTheExampleSecretsForTheRightToken) {
  StartedServer server = Start("data-sources/vantle_secrets/fake-vantle-secrets.json");
  ASSERT_FALSE(server.resolve_url.empty());
  const std::string& base = server.resolve_url;
  Client client{ClientOptions{}};

  struct Case {
    std::string query, token;
    long status;
    std::string body;
  };
  const Case cases[] = {
      {"env=prod&folder=%2Fdatabase&includeRoot=1&project=web-app", "demo-token", 200,
       R"({"secrets":{"DB_HOST":"primary.db.internal","DB_PASSWORD":"correct-horse-battery-staple",)"
       R"("DB_USER":"web_app","FEATURE_FLAGS":"search,checkout","LOG_LEVEL":"info"}})"},
      {"env=prod&folder=%2Fdatabase&project=web+app", "demo-token", 200,
       R"({"secrets":{"DB_PASSWORD":"s3cr3t with spaces","EMPTY":""}})"},
      {"env=staging&project=web-app", "demo-token", 200,
       R"({"secrets":{"DB_HOST":"staging-db.internal","LOG_LEVEL":"debug"}})"},
      {"env=prod&project=web-app", "wrong-token", 401, R"({"error":"invalid token"})"},
      {"env=dev&project=web-app", "demo-token", 404,
       R"({"error":"project, environment or folder not found"})"},
  };
  for (const Case& c : cases) {
    absl::StatusOr<Response> result = Fetch(client, base + c.query, c.token);
    ASSERT_TRUE(result.ok()) << c.query << ": " << result.status();
    EXPECT_EQ(result->status, c.status) << c.query;
    EXPECT_EQ(result->body, c.body) << c.query;
  }
}

TEST(FakeVantleServerTest, AProjectWithATokenOfItsOwnAnswersToThatTokenAlone) {
  StartedServer server = Start("ephemeral-resources/vantle_secrets/fake-vantle-secrets.json");
  ASSERT_FALSE(server.resolve_url.empty());
  const std::string base = server.resolve_url + "env=prod&project=";
  Client client{ClientOptions{}};
  struct Case {
    std::string project, token;
    long status;
  };
  const Case cases[] = {
      {"bootstrap", "bootstrap-token", 200},
      {"bootstrap", "web-app-token-7f3c9e1d", 401},
      {"web-app", "web-app-token-7f3c9e1d", 200},
      {"web-app", "bootstrap-token", 401},
  };
  for (const Case& c : cases) {
    absl::StatusOr<Response> result = Fetch(client, base + c.project, c.token);
    ASSERT_TRUE(result.ok()) << c.project << ": " << result.status();
    EXPECT_EQ(result->status, c.status) << c.project << " with " << c.token;
  }
}

}  // namespace
}  // namespace vantle::httpclient
