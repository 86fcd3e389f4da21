/*
 * Runs secretsDataSource through schema, configuration and reading, mostly against a local server
 * with a canned answer. The Read helper creates the source, configures it with provider data,
 * presets the state to the configuration and then reads. A Block supplies the configuration,
 * ClientFor the endpoint and token, and FixedServer both answers and records the request, so a
 * test can check what was sent and what came back. A failed read must give one diagnostic and
 * leave the preset state alone; a successful one must change only the values attribute.
 */
#include "internal/provider/secrets_data_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "tests/support/test_server.h"

namespace vantle::provider {
namespace {

using framework::Type;
using framework::Value;

const Type kStringMap = Type::Map(Type::String());

framework::CallContext Ctx() { return {cancel::Signal::Make()}; }

framework::Schema SecretsSchema() {
  secretsDataSource source;
  framework::DataSourceSchemaResponse resp;
  source.Schema(Ctx(), {}, &resp);
  return resp.schema;
}

// One vantle_secrets block; the attributes default to what a block with only the required
// arguments holds.
struct Block {
  Value project = Value::String("web-app");
  Value environment = Value::String("prod");
  Value folder = Value::Null(Type::String());
  Value include_root = Value::Null(Type::Bool());
  Value values = Value::Null(Type::Map(Type::String()));

  Value ToValue() const {
    // Values are given by position, in alphabetical order of the attribute names and not in the
    // order of the fields above. An attribute added to the schema needs its value at the matching
    // place here.
    return Value::Object(SecretsSchema().ObjectType(),
                         {environment, folder, include_root, project, values});
  }
};

struct ReadResult {
  framework::ReadDataSourceResponse resp;
  // Kept beside the response so that a test can tell whether Read changed the preset state.
  Value config;
};

ReadResult Read(const Block& block, const framework::ProviderData& provider_data) {
  auto source = NewSecretsDataSource();
  // A cast to a reference throws std::bad_cast if the source cannot be configured, instead of
  // giving a null pointer.
  auto& configurable = dynamic_cast<framework::DataSourceWithConfigure&>(*source);
  framework::DataSourceConfigureResponse configured;
  configurable.Configure(Ctx(), {.provider_data = provider_data}, &configured);
  EXPECT_TRUE(configured.diagnostics.empty());

  ReadResult result;
  result.config = block.ToValue();
  framework::ReadDataSourceRequest req;
  req.config.raw = result.config;
  result.resp.state.raw = result.config;  // the framework presets the state to the config
  result.resp.state.schema = std::make_shared<const framework::Schema>(SecretsSchema());
  source->Read(Ctx(), req, &result.resp);
  return result;
}

framework::ProviderData ClientFor(std::string endpoint, std::string token = "s3cret") {
  // The client is shared and const; its http member points at the default client without owning
  // it.
  return framework::ProviderData(std::make_shared<const vantleClient>(
      vantleClient{std::move(endpoint), std::move(token), &httpclient::Client::Default()}));
}

// A server that answers every request with one fixed answer and records what it received.
class FixedServer {
 public:
  // The handler captures this and reads the status and body when a request arrives, so the object
  // must stay where it is while the server runs.
  FixedServer(int status, std::string body)
      : server_([this](testsupport::Exchange& e) { e.Respond(status_, body_); }),
        status_(status),
        body_(std::move(body)) {}
  std::string Url() const { return server_.Url(); }
  std::vector<testsupport::HttpRequest> requests() const { return server_.requests(); }

 private:
  testsupport::TestServer server_;
  int status_;
  std::string body_;
};

TEST(SecretsDataSourceTest, MetadataAppendsSuffixToProviderTypeName) {
  secretsDataSource source;
  for (std::string name : {"vantle", "other"}) {
    framework::DataSourceMetadataResponse resp;
    source.Metadata(Ctx(), {.provider_type_name = name}, &resp);
    EXPECT_EQ(resp.type_name, name + "_secrets");
  }
}

TEST(SecretsDataSourceTest, SchemaFlags) {
  auto schema = SecretsSchema();
  ASSERT_EQ(schema.attributes.size(), 5u);
  EXPECT_TRUE(schema.attributes.at("project").required);
  EXPECT_TRUE(schema.attributes.at("environment").required);
  EXPECT_TRUE(schema.attributes.at("folder").optional);
  EXPECT_EQ(schema.attributes.at("include_root").type, Type::Bool());
  const auto& values = schema.attributes.at("values");
  EXPECT_TRUE(values.computed && values.sensitive && !values.optional && !values.required);
  EXPECT_EQ(values.type, kStringMap);
  // Only values may be sensitive; the loop also catches the flag on an attribute where it does not
  // belong.
  for (const auto& [name, attribute] : schema.attributes) {
    EXPECT_EQ(attribute.sensitive, name == "values") << name;
  }
}

TEST(SecretsDataSourceTest, ConfigureRejectsForeignProviderData) {
  secretsDataSource source;
  framework::DataSourceConfigureResponse resp;
  // An int in place of the client: Configure must look at the stored type and name both types in
  // its message.
  source.Configure(
      Ctx(), {.provider_data = framework::ProviderData(std::make_shared<const int>(7))}, &resp);
  ASSERT_EQ(resp.diagnostics.size(), 1u);
  EXPECT_EQ(resp.diagnostics[0].summary, "Unexpected provider data");
  EXPECT_EQ(resp.diagnostics[0].detail, "expected *vantleClient, got int");
}

TEST(SecretsDataSourceTest, ReadWithoutClientNeverTouchesTheNetwork) {
  // Configure accepts absent data silently, so the diagnostic must come from Read, with the state
  // still equal to the configuration.
  auto result = Read(Block{}, framework::ProviderData());
  ASSERT_EQ(result.resp.diagnostics.size(), 1u);
  EXPECT_EQ(result.resp.diagnostics[0].summary, "Provider not configured");
  EXPECT_EQ(result.resp.state.raw, result.config);
}

TEST(SecretsDataSourceTest, SendsQueryAndBearerToken) {
  struct Case {
    std::string name;
    Block block;
    std::string want_query;
  };
  Block full;
  full.project = Value::String("web app");
  full.folder = Value::String("/database");
  full.include_root = Value::Bool(true);
  Block empty_folder;
  empty_folder.folder = Value::String("");
  empty_folder.include_root = Value::Bool(false);
  Block root_only;
  root_only.include_root = Value::Bool(true);
  Block empty_project;
  empty_project.project = Value::String("");
  Block unknowns;
  unknowns.environment = Value::Unknown(Type::String());
  unknowns.folder = Value::Unknown(Type::String());
  unknowns.include_root = Value::Unknown(Type::Bool());
  // Keys come out sorted. Query escaping turns the blank in "web app" into + and the slash of
  // "/database" into %2F. env and project are sent even when empty; folder is left out when null,
  // empty or unknown, and includeRoot is sent as 1 only when true.
  const Case cases[] = {
      {"full", full, "env=prod&folder=%2Fdatabase&includeRoot=1&project=web+app"},
      {"empty folder, include_root false", empty_folder, "env=prod&project=web-app"},
      {"include_root without folder", root_only, "env=prod&includeRoot=1&project=web-app"},
      {"empty project", empty_project, "env=prod&project="},
      {"unknowns read as empty and false", unknowns, "env=&project=web-app"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FixedServer server(200, R"({"secrets":{}})");
    auto result = Read(c.block, ClientFor(server.Url()));
    ASSERT_FALSE(result.resp.diagnostics.HasError()) << result.resp.diagnostics[0].detail;
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].Path(), "/api/resolve");
    EXPECT_EQ(requests[0].Query(), c.want_query);
    EXPECT_EQ(requests[0].Header("Authorization"), "Bearer s3cret");
  }
}

TEST(SecretsDataSourceTest, EndpointPathPrefixesTheResolvePath) {
  FixedServer server(200, "null");
  Read(Block{}, ClientFor(server.Url() + "/vault/"));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The endpoint is joined to the path as plain text: "/vault/" followed by "/api/resolve" keeps
  // both slashes.
  EXPECT_EQ(requests[0].Path(), "/vault//api/resolve");
}

TEST(SecretsDataSourceTest, StateEchoesConfigurationAndHoldsValues) {
  struct Case {
    std::string name;
    std::string body;
    Value want_values;
  };
  // A missing map, or a body of null, gives a null value, whereas an empty map stays an empty map.
  // The key is accepted with a capital, as "Secrets" shows; names with dots or blanks are kept,
  // and a null entry becomes empty text.
  const Case cases[] = {
      {"absent map", R"({"other":1})", Value::Null(kStringMap)},
      {"null body", "null", Value::Null(kStringMap)},
      {"empty map", R"({"secrets":{}})", Value::Map(Type::String(), {})},
      {"entries unchanged", R"({"Secrets":{"a.b":"1","with space":"","n":null}})",
       Value::Map(Type::String(), {{"a.b", Value::String("1")},
                                   {"with space", Value::String("")},
                                   {"n", Value::String("")}})},
  };
  // Empty and unknown arguments must come back as written, though the query treats them like
  // absent ones.
  Block block;
  block.folder = Value::String("");
  block.include_root = Value::Unknown(Type::Bool());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FixedServer server(200, c.body);
    auto result = Read(block, ClientFor(server.Url()));
    ASSERT_TRUE(result.resp.diagnostics.empty()) << result.resp.diagnostics[0].detail;
    Block want = block;
    want.values = c.want_values;
    EXPECT_EQ(result.resp.state.raw, want.ToValue());
  }
}

TEST(SecretsDataSourceTest, EachFailureIsOneDiagnosticAndLeavesTheConfigAsState) {
  struct Case {
    std::string name;
    int status;
    std::string body;
    std::string endpoint_suffix;  // appended to the server's URL
    std::string want_summary;
    std::string want_detail;  // "" when only the summary is checked
  };
  // A 204 is an error although it is a 2xx status. A 200 must hold one complete JSON document
  // whose secrets are strings: an empty body, the number 1 and text after the closing brace are
  // each refused.
  const Case cases[] = {
      {"server error", 500, "boom", "", "vantle returned an error", "HTTP 500: boom"},
      {"no content", 204, "", "", "vantle returned an error", "HTTP 204: "},
      {"empty 200", 200, "", "", "invalid response", "unexpected end of JSON input"},
      {"number secret", 200, R"({"secrets":{"a":1}})", "", "invalid response", ""},
      {"trailing text", 200, R"({"secrets":{}} x)", "", "invalid response",
       "invalid character 'x' after top-level value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FixedServer server(c.status, c.body);
    auto result = Read(Block{}, ClientFor(server.Url() + c.endpoint_suffix));
    ASSERT_EQ(result.resp.diagnostics.size(), 1u);
    const auto& d = result.resp.diagnostics[0];
    EXPECT_EQ(d.summary, c.want_summary);
    if (!c.want_detail.empty()) {
      EXPECT_EQ(d.detail, c.want_detail);
    }
    EXPECT_FALSE(d.path.has_value());
    // Even a body that starts as valid JSON must leave no values behind in the state.
    EXPECT_EQ(result.resp.state.raw, result.config);
  }
}

TEST(SecretsDataSourceTest, EndpointFailuresBeforeAnyAnswer) {
  struct Case {
    std::string endpoint;
    std::string want_summary, want_detail;
  };
  const Case cases[] = {
      {"https://v.example\n", "request build failed",
       R"(parse "https://v.example\n/api/resolve?env=prod&project=web-app": net/url: invalid control character in URL)"},
      {"127.0.0.1:8200", "request build failed",
       R"(parse "127.0.0.1:8200/api/resolve?env=prod&project=web-app": first path segment in URL cannot contain colon)"},
      {"v.example", "vantle request failed",
       R"(Get "v.example/api/resolve?env=prod&project=web-app": unsupported protocol scheme "")"},
      {"vault:8200", "vantle request failed",
       R"(Get "vault:8200/api/resolve?env=prod&project=web-app": unsupported protocol scheme "vault")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpoint);
    auto result = Read(Block{}, ClientFor(c.endpoint));
    ASSERT_EQ(result.resp.diagnostics.size(), 1u);
    EXPECT_EQ(result.resp.diagnostics[0].summary, c.want_summary);
    EXPECT_EQ(result.resp.diagnostics[0].detail, c.want_detail);
  }
}

TEST(SecretsDataSourceTest, TokenWithLineFeedIsRefusedUnseen) {
  FixedServer server(200, "null");
  // A line feed would end the Authorization line and turn the rest into a header of its own, so
  // the request must be refused before it is sent.
  auto result = Read(Block{}, ClientFor(server.Url(), "tok\nX-Injected: 1"));
  ASSERT_EQ(result.resp.diagnostics.size(), 1u);
  const auto& d = result.resp.diagnostics[0];
  EXPECT_EQ(d.summary, "vantle request failed");
  // The message names the header but must not quote the token, which begins with "tok".
  EXPECT_NE(d.detail.find("Authorization"), std::string::npos);
  EXPECT_EQ(d.detail.find("tok"), std::string::npos);
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace vantle::provider
