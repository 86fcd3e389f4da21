// Both vantle_secrets types, the data source and the ephemeral resource, against a loopback
// server. They take the same arguments, give the same result and make the same exchange with the
// server, so each behaviour is checked through the data source's Read and the ephemeral
// resource's Open alike.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "internal/provider/secrets_data_source.h"
#include "internal/provider/secrets_ephemeral_resource.h"
#include "tests/support/captured_log.h"
#include "tests/support/test_server.h"

namespace vantle::provider {
namespace {

using framework::Type;
using framework::Value;

// Type of the `values` attribute, needed on its own because a null map still has to carry its
// element type.
const Type kStringMap = Type::Map(Type::String());

// Gives each call its own signal, which stays unfired here.
framework::CallContext Ctx() { return {cancel::Signal::Make()}; }

enum class Kind { kDataSource, kEphemeralResource };
const Kind kKinds[] = {Kind::kDataSource, Kind::kEphemeralResource};

std::string KindName(Kind kind) {
  return kind == Kind::kDataSource ? "data source" : "ephemeral resource";
}

// A fresh instance of the type of `kind` (the two contracts ask the same of Metadata, Schema and
// Configure, so both are driven through the same requests).
struct Instance {
  // Exactly one of the two pointers is set, according to the kind. The methods below test both and
  // run the one that exists.
  std::unique_ptr<framework::DataSource> data_source;
  std::unique_ptr<framework::EphemeralResource> ephemeral_resource;

  explicit Instance(Kind kind) {
    if (kind == Kind::kDataSource) {
      data_source = NewSecretsDataSource();
    } else {
      ephemeral_resource = NewSecretsEphemeralResource();
    }
  }
  // One response variable serves both branches because the two contracts share the DeclaredType
  // structs.
  std::string TypeName(const std::string& provider_type_name) const {
    framework::DeclaredTypeMetadataResponse resp;
    if (data_source) data_source->Metadata(Ctx(), {provider_type_name}, &resp);
    if (ephemeral_resource) ephemeral_resource->Metadata(Ctx(), {provider_type_name}, &resp);
    return resp.type_name;
  }
  framework::Schema Schema() const {
    framework::DeclaredTypeSchemaResponse resp;
    if (data_source) data_source->Schema(Ctx(), {}, &resp);
    if (ephemeral_resource) ephemeral_resource->Schema(Ctx(), {}, &resp);
    EXPECT_TRUE(resp.diagnostics.empty());
    return resp.schema;
  }
  // Can be const because it changes the object pointed to, not the pointer.
  framework::Diagnostics Configure(const framework::ProviderData& provider_data) const {
    framework::DeclaredTypeConfigureResponse resp;
    if (data_source) {
      // The cast is to a reference, so a type that does not implement Configure throws
      // std::bad_cast and fails the test instead of being skipped.
      dynamic_cast<framework::DataSourceWithConfigure&>(*data_source)
          .Configure(Ctx(), {provider_data}, &resp);
    }
    if (ephemeral_resource) {
      dynamic_cast<framework::EphemeralResourceWithConfigure&>(*ephemeral_resource)
          .Configure(Ctx(), {provider_data}, &resp);
    }
    return resp.diagnostics;
  }
};

// One vantle_secrets block; the attributes default to what a block with only the required
// arguments holds.
struct Block {
  // The members are framework values, not plain strings and bools, so a test can also make an
  // argument null or unknown.
  Value project = Value::String("web-app");
  Value environment = Value::String("prod");
  Value folder = Value::Null(Type::String());
  Value include_root = Value::Null(Type::Bool());
  Value values = Value::Null(Type::Map(Type::String()));

  // The list is positional and follows the attributes in alphabetical order, not the order of the
  // members above; it has to match the schema's object type. The data source's schema serves both
  // kinds, which holds as long as their attributes agree, and a test below checks that.
  Value ToValue() const {
    return Value::Object(Instance(Kind::kDataSource).Schema().ObjectType(),
                         {environment, folder, include_root, project, values});
  }
};

// What a Read or an Open came to: its diagnostics and the state or result it left, which the
// framework presets to the configuration.
struct Resolved {
  framework::Diagnostics diagnostics;
  Value answer;
  Value config;
};

// Runs one instance through the calls in the order a host makes them: Configure with the provider
// data, then Read or Open. Configure has to succeed without diagnostics, even when the provider
// data is empty, so a test of a rejected Configure has to call Instance directly. The default
// context is made anew for each call.
Resolved Resolve(Kind kind, const Block& block, const framework::ProviderData& provider_data,
                 const framework::CallContext& ctx = Ctx()) {
  Instance instance(kind);
  EXPECT_TRUE(instance.Configure(provider_data).empty());
  Resolved resolved;
  resolved.config = block.ToValue();
  // Presetting the answer to the configuration lets a test tell "left alone" from "overwritten":
  // after a failure `answer` has to equal `config`.
  framework::State preset{resolved.config,
                          std::make_shared<const framework::Schema>(instance.Schema())};
  if (kind == Kind::kDataSource) {
    framework::DataSourceReadResponse resp{preset, {}};
    instance.data_source->Read(ctx, {.config = {resolved.config}}, &resp);
    resolved.diagnostics = resp.diagnostics;
    resolved.answer = resp.state.raw;
  } else {
    framework::EphemeralResourceOpenResponse resp{preset, {}};
    instance.ephemeral_resource->Open(ctx, {.config = {resolved.config}}, &resp);
    resolved.diagnostics = resp.diagnostics;
    resolved.answer = resp.result.raw;
  }
  return resolved;
}

// The default limit is read from a default-constructed client, so tests that don't care about it
// follow the real default. The HTTP client is the shared one and is not owned by the result.
framework::ProviderData ClientFor(std::string endpoint, std::string token = "s3cret",
                                  size_t max_response_bytes = vantleClient{}.max_response_bytes) {
  return framework::ProviderData(std::make_shared<const vantleClient>(vantleClient{
      std::move(endpoint), std::move(token), &httpclient::Client::Default(), max_response_bytes}));
}

// A server that answers every request with one fixed answer and records what it received.
class FixedServer {
 public:
  // The handler captures `this` and reads the status and body when a request arrives. The object
  // therefore has to stay where it was built, and requests may come only after construction, since
  // `server_` is initialised before the two members it reads.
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

TEST(SecretsTest, MetadataAppendsSuffixToProviderTypeName) {
  for (Kind kind : kKinds) {
    // Two names show that the prefix comes from the request and is not fixed in the type.
    for (std::string name : {"vantle", "other"}) {
      EXPECT_EQ(Instance(kind).TypeName(name), name + "_secrets") << KindName(kind);
    }
  }
}

TEST(SecretsTest, SchemaFlags) {
  auto schema = Instance(Kind::kDataSource).Schema();
  ASSERT_EQ(schema.attributes.size(), 5u);
  EXPECT_TRUE(schema.attributes.at("project").required);
  EXPECT_TRUE(schema.attributes.at("environment").required);
  EXPECT_TRUE(schema.attributes.at("folder").optional);
  EXPECT_EQ(schema.attributes.at("include_root").type, Type::Bool());
  const auto& values = schema.attributes.at("values");
  // Computed and nothing else: a user cannot set `values`, and it is masked because it holds the
  // secrets.
  EXPECT_TRUE(values.computed && values.sensitive && !values.optional && !values.required);
  EXPECT_EQ(values.type, kStringMap);
  for (const auto& [name, attribute] : schema.attributes) {
    // Checks both directions at once: `values` is sensitive, and no other attribute is.
    EXPECT_EQ(attribute.sensitive, name == "values") << name;
  }
}

TEST(SecretsTest, EphemeralResourceHasTheDataSourcesAttributesAndABlockTextOfItsOwn) {
  auto data_source = Instance(Kind::kDataSource).Schema();
  auto ephemeral = Instance(Kind::kEphemeralResource).Schema();
  EXPECT_EQ(ephemeral.version, data_source.version);
  // Equal sizes, together with each name being found below, prove that the two sets of names are
  // the same.
  ASSERT_EQ(ephemeral.attributes.size(), data_source.attributes.size());
  for (const auto& [name, want] : data_source.attributes) {
    SCOPED_TRACE(name);
    ASSERT_EQ(ephemeral.attributes.count(name), 1u);
    const framework::Attribute& got = ephemeral.attributes.at(name);
    EXPECT_EQ(got.type, want.type);
    // Compares the four flags as one tuple, so a failure names the attribute through the trace but
    // not the flag.
    EXPECT_EQ(std::tie(got.required, got.optional, got.computed, got.sensitive),
              std::tie(want.required, want.optional, want.computed, want.sensitive));
    EXPECT_EQ(got.markdown_description, want.markdown_description);
  }
  EXPECT_EQ(data_source.markdown_description,
            "Resolves the secrets for a vantle project/environment/folder into a map.");
  // The block text has to differ, since only the ephemeral resource can promise that its result is
  // not stored.
  EXPECT_NE(ephemeral.markdown_description, data_source.markdown_description);
  EXPECT_NE(ephemeral.markdown_description.find("never stored"), std::string::npos)
      << ephemeral.markdown_description;
}

TEST(SecretsTest, ConfigureRejectsForeignProviderData) {
  for (Kind kind : kKinds) {
    SCOPED_TRACE(KindName(kind));
    // An int stands for provider data of a wrong type. The error names the type found, without its
    // const.
    auto diagnostics =
        Instance(kind).Configure(framework::ProviderData(std::make_shared<const int>(7)));
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0].summary, "Unexpected provider data");
    EXPECT_EQ(diagnostics[0].detail, "expected *vantleClient, got int");
  }
}

TEST(SecretsTest, WithoutClientNeitherTouchesTheNetwork) {
  for (Kind kind : kKinds) {
    SCOPED_TRACE(KindName(kind));
    // Empty provider data passes Configure without a diagnostic, as Resolve checks, and the error
    // comes only from Read or Open.
    auto result = Resolve(kind, Block{}, framework::ProviderData());
    ASSERT_EQ(result.diagnostics.size(), 1u);
    EXPECT_EQ(result.diagnostics[0].summary, "Provider not configured");
    EXPECT_EQ(result.answer, result.config);
  }
}

// The environment and project are sent even when empty, while folder and includeRoot appear only
// if they hold a non-empty text or true. Parameters are sorted by name, so the whole query can be
// compared as one string.
TEST(SecretsTest, SendsQueryAndBearerToken) {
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
  // In the first row "web app" becomes web+app and "/database" becomes %2Fdatabase. In the last,
  // the unknown environment is sent as an empty env, and the unknown folder and include_root drop
  // out.
  const Case cases[] = {
      {"full", full, "env=prod&folder=%2Fdatabase&includeRoot=1&project=web+app"},
      {"empty folder, include_root false", empty_folder, "env=prod&project=web-app"},
      {"include_root without folder", root_only, "env=prod&includeRoot=1&project=web-app"},
      {"empty project", empty_project, "env=prod&project="},
      {"unknowns read as empty and false", unknowns, "env=&project=web-app"},
  };
  for (Kind kind : kKinds) {
    for (const auto& c : cases) {
      SCOPED_TRACE(KindName(kind) + ": " + c.name);
      // A new server for each case, so its record holds only the requests of this call.
      FixedServer server(200, R"({"secrets":{}})");
      auto result = Resolve(kind, c.block, ClientFor(server.Url()));
      // The streamed text is evaluated only when the assertion fails, so indexing the first
      // diagnostic never touches an empty list.
      ASSERT_FALSE(result.diagnostics.HasError()) << result.diagnostics[0].detail;
      auto requests = server.requests();
      // Exactly one request: a retry or a preliminary call would fail here.
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0].method, "GET");
      EXPECT_EQ(requests[0].Path(), "/api/resolve");
      EXPECT_EQ(requests[0].Query(), c.want_query);
      EXPECT_EQ(requests[0].Header("Authorization"), "Bearer s3cret");
    }
  }
}

TEST(SecretsTest, LogsTheExchangeAndTheNumberOfSecretsOnTheCallsLogger) {
  logging::SetProviderAddress("registry.terraform.io/tools/vantle");
  ::unsetenv("TF_LOG_PROVIDER_VANTLE");
  // Has a distinctive middle part to search the log for. The same text is written out in the
  // server's body below, so the two have to change together.
  const std::string token = "vtk-LOGCHECK-5d1e";
  for (Kind kind : kKinds) {
    SCOPED_TRACE(KindName(kind));
    // The server echoes the token back, in a secret's value as well.
    FixedServer server(200, R"({"secrets":{"a":"1","b":"vtk-LOGCHECK-5d1e"}})");
    framework::CallContext ctx = Ctx();
    // Adds the id to this call's logger only. Finding it on each line shows that the lines went
    // through the context's logger and not a global one.
    ctx.log = ctx.log.With({{"tf_req_id", "call-1"}});
    // Created inside the loop, so the count of lines below is for one kind.
    testsupport::CapturedLog log;
    Resolved resolved = Resolve(kind, Block{}, ClientFor(server.Url(), token), ctx);
    ASSERT_FALSE(resolved.diagnostics.HasError());

    const std::vector<std::string> lines = log.Lines();
    // One line for the request, one for the response and one for the outcome, in that order; an
    // extra line fails the test too.
    ASSERT_EQ(lines.size(), 3u) << log.Text();
    EXPECT_NE(lines[0].find(R"("@message":"Sending HTTP request")"), std::string::npos);
    // JSON text writes "&" as \u0026, as Go's encoder does.
    EXPECT_NE(lines[0].find(server.Url() + R"(/api/resolve?env=prod\u0026project=web-app")"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find(R"("@message":"Received HTTP response")"), std::string::npos);
    EXPECT_NE(lines[2].find(R"("@message":"Resolved secrets")"), std::string::npos);
    // Counts the entries "a" and "b"; the number may be logged, the values may not.
    EXPECT_NE(lines[2].find(R"("secret_count":2)"), std::string::npos);
    for (const std::string& line : lines) {
      EXPECT_NE(line.find(R"("tf_req_id":"call-1")"), std::string::npos) << line;
      // Looks for the middle of the token instead of all of it, so a token masked only at its ends
      // would still be caught. It covers the secret "b" as well, which has the same text.
      EXPECT_EQ(line.find("LOGCHECK"), std::string::npos) << line;
    }
  }
}

// The path is appended to the endpoint as it stands, without joining slashes: "/vault/" plus
// "/api/resolve" keeps the double slash.
TEST(SecretsTest, EndpointPathPrefixesTheResolvePath) {
  for (Kind kind : kKinds) {
    FixedServer server(200, "null");
    Resolve(kind, Block{}, ClientFor(server.Url() + "/vault/"));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u) << KindName(kind);
    EXPECT_EQ(requests[0].Path(), "/vault//api/resolve") << KindName(kind);
  }
}

TEST(SecretsTest, AnswerEchoesConfigurationAndHoldsValues) {
  struct Case {
    std::string name;
    std::string body;
    Value want_values;
  };
  // A missing map or a null body gives a null map, whereas {} gives a known, empty one. In the
  // last row the key is spelled "Secrets" and still matches, names with dots or blanks are kept,
  // and a null entry becomes an empty string.
  const Case cases[] = {
      {"absent map", R"({"other":1})", Value::Null(kStringMap)},
      {"null body", "null", Value::Null(kStringMap)},
      {"empty map", R"({"secrets":{}})", Value::Map(Type::String(), {})},
      {"entries unchanged", R"({"Secrets":{"a.b":"1","with space":"","n":null}})",
       Value::Map(Type::String(), {{"a.b", Value::String("1")},
                                   {"with space", Value::String("")},
                                   {"n", Value::String("")}})},
  };
  Block block;
  // The empty folder and the unknown include_root act like absent arguments in the query, but have
  // to come back exactly as given, not turned into null or false.
  block.folder = Value::String("");
  block.include_root = Value::Unknown(Type::Bool());
  for (Kind kind : kKinds) {
    for (const auto& c : cases) {
      SCOPED_TRACE(KindName(kind) + ": " + c.name);
      FixedServer server(200, c.body);
      auto result = Resolve(kind, block, ClientFor(server.Url()));
      ASSERT_TRUE(result.diagnostics.empty()) << result.diagnostics[0].detail;
      // Only `values` may differ from the configuration.
      Block want = block;
      want.values = c.want_values;
      EXPECT_EQ(result.answer, want.ToValue());
    }
  }
}

// Any status other than 200 among these rows is an error, including 204, which HTTP counts as
// success. With status 200 the body must be one complete JSON value whose secrets are strings; an
// empty body, a number as a secret or text after the value is refused.
TEST(SecretsTest, EachFailureIsOneDiagnosticAndLeavesTheConfigAsAnswer) {
  struct Case {
    std::string name;
    int status;
    std::string body;
    std::string endpoint_suffix;  // appended to the server's URL
    std::string want_summary;
    std::string want_detail;  // "" when only the summary is checked
  };
  const Case cases[] = {
      {"server error", 500, "boom", "", "vantle returned an error", "HTTP 500: boom"},
      {"no content", 204, "", "", "vantle returned an error", "HTTP 204: "},
      {"empty 200", 200, "", "", "invalid response", "unexpected end of JSON input"},
      {"number secret", 200, R"({"secrets":{"a":1}})", "", "invalid response", ""},
      {"trailing text", 200, R"({"secrets":{}} x)", "", "invalid response",
       "invalid character 'x' after top-level value"},
      // What the server wrote reaches the user's terminal: its control characters are shown, not
      // obeyed (a window title, a cleared screen, colours, a line written over).
      {"terminal escapes", 500, "\x1b]0;pwned\x07\x1b[2J\x1b[31mred\r\nline two\tend", "",
       "vantle returned an error",
       "HTTP 500: \\x1b]0;pwned\\x07\\x1b[2J\\x1b[31mred\\x0d\nline two\tend"},
      {"C1 control", 503,
       "a\xc2\x9b"
       "31mb \xc3\xa9",
       "", "vantle returned an error", "HTTP 503: a\\u009b31mb \xc3\xa9"},
      {"long error page", 502, std::string((64 << 10) + 10, 'x'), "", "vantle returned an error",
       "HTTP 502: " + std::string(64 << 10, 'x') + "\n[10 more bytes of the answer left out]"},
  };
  for (Kind kind : kKinds) {
    for (const auto& c : cases) {
      SCOPED_TRACE(KindName(kind) + ": " + c.name);
      FixedServer server(c.status, c.body);
      auto result = Resolve(kind, Block{}, ClientFor(server.Url() + c.endpoint_suffix));
      // One failure must not cause a second, such as a JSON error on top of the HTTP status.
      ASSERT_EQ(result.diagnostics.size(), 1u);
      const auto& d = result.diagnostics[0];
      EXPECT_EQ(d.summary, c.want_summary);
      if (!c.want_detail.empty()) {
        EXPECT_EQ(d.detail, c.want_detail);
      }
      EXPECT_FALSE(d.path.has_value());
      // No partial result is left behind, even where the body began with a readable map.
      EXPECT_EQ(result.answer, result.config);
    }
  }
}

TEST(SecretsTest, AnAnswerPastTheCeilingFailsAndNamesTheVariable) {
  for (Kind kind : kKinds) {
    SCOPED_TRACE(KindName(kind));
    // The body is 120 bytes: 17 before the value, 100 in it and 3 after, which is over the ceiling
    // of 100 passed below.
    FixedServer server(200, R"({"secrets":{"a":")" + std::string(100, 'v') + R"("}})");
    auto result = Resolve(kind, Block{}, ClientFor(server.Url(), "s3cret", 100));
    ASSERT_EQ(result.diagnostics.size(), 1u);
    EXPECT_EQ(result.diagnostics[0].summary, "vantle request failed");
    // Built from the server's URL because its port is known only at run time. The limit in the
    // text is the one in force, not the default.
    EXPECT_EQ(result.diagnostics[0].detail,
              "Get \"" + server.Url() +
                  "/api/resolve?env=prod&project=web-app\": the answer exceeded the ceiling of 100 "
                  "bytes; VANTLE_MAX_RESPONSE_BYTES sets another");
  }
}

// The server may repeat the token in another spelling, so masking has to recognise encoded forms
// as well as the plain one, and also a token that the excerpt cuts short.
TEST(SecretsTest, AnErrorPageShowsNoFormOfTheToken) {
  // Contains "/" and "+", characters that percent-encoding changes; JSON may also write the slash
  // as "\/". A token of letters and digits alone would not exercise those forms.
  const std::string token = "tok/en+12345678";
  // The filler is 65530 bytes, so the 65536-byte excerpt ends after "tok/en". That fragment has to
  // be masked although the token is incomplete. Of its 15 bytes 9 are cut off, and with the 4 of
  // "rest" that makes the 13 reported in the last row.
  const std::string filler((64 << 10) - 6, 'x');  // the excerpt ends 6 bytes into the token
  struct Case {
    std::string name, body, want_detail;
  };
  const Case cases[] = {
      {"percent-encoded", "echo: tok%2Fen%2B12345678.", "HTTP 401: echo: ***."},
      {"JSON-escaped", R"({"token":"tok\/en+12345678"})", R"(HTTP 401: {"token":"***"})"},
      {"cut by the excerpt", filler + token + "rest",
       "HTTP 401: " + filler + "***\n[13 more bytes of the answer left out]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixedServer server(401, c.body);
    auto result = Resolve(Kind::kDataSource, Block{}, ClientFor(server.Url(), token));
    ASSERT_EQ(result.diagnostics.size(), 1u);
    EXPECT_EQ(result.diagnostics[0].detail, c.want_detail);
  }
}

// No server is started, since each of these endpoints fails before a connection is made.
TEST(SecretsTest, EndpointFailuresBeforeAnyAnswer) {
  struct Case {
    std::string endpoint;
    std::string want_summary, want_detail;
  };
  // The first two cannot be parsed as a URL, so no request is built. A scheme cannot begin with a
  // digit, which is why the numeric host is taken as a path segment containing a colon. The last
  // two parse but name no usable scheme: "v.example" has none, and in "vault:8200" the host name
  // is read as the scheme. The first endpoint holds a real line feed, which the message shows as a
  // backslash and an n.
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
  for (Kind kind : kKinds) {
    for (const auto& c : cases) {
      SCOPED_TRACE(KindName(kind) + ": " + c.endpoint);
      auto result = Resolve(kind, Block{}, ClientFor(c.endpoint));
      ASSERT_EQ(result.diagnostics.size(), 1u);
      EXPECT_EQ(result.diagnostics[0].summary, c.want_summary);
      EXPECT_EQ(result.diagnostics[0].detail, c.want_detail);
    }
  }
}

// A line feed would end the Authorization header and start another one, so the request has to fail
// instead of being sent.
TEST(SecretsTest, TokenWithLineFeedIsRefusedUnseen) {
  for (Kind kind : kKinds) {
    SCOPED_TRACE(KindName(kind));
    FixedServer server(200, "null");
    auto result = Resolve(kind, Block{}, ClientFor(server.Url(), "tok\nX-Injected: 1"));
    ASSERT_EQ(result.diagnostics.size(), 1u);
    const auto& d = result.diagnostics[0];
    EXPECT_EQ(d.summary, "vantle request failed");
    // The message names the header so that the user knows which setting to look at, but shows no
    // part of its value.
    EXPECT_NE(d.detail.find("Authorization"), std::string::npos);
    EXPECT_EQ(d.detail.find("tok"), std::string::npos);
    // The server received nothing, so the refusal came before anything was sent.
    EXPECT_TRUE(server.requests().empty());
  }
}

}  // namespace
}  // namespace vantle::provider
