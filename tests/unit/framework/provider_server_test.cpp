#include "internal/framework/provider_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "internal/framework/server_diagnostics.h"
#include "internal/framework/types.h"

namespace vantle::framework {
namespace {

// The data a configured provider hands on. Its endpoint is enough to tell one configuration from
// another in an answer.
struct TestClient {
  std::string endpoint;
};

// How often the framework called into the test provider and its data sources.
struct Calls {
  std::atomic<int> provider_metadata{0};
  std::atomic<int> data_sources_made{0};
  std::atomic<int> data_source_schema{0};
  std::atomic<int> data_source_configure{0};
};

// Binds the three attributes of TestBlock's schema with matching kinds; a field left out or of
// another kind would make Get or Set report a conversion error.
struct TestDataSourceModel {
  types::String Project;
  types::String Folder;
  types::Map Values;
  static constexpr auto kFields = Fields(Field("project", &TestDataSourceModel::Project),
                                         Field("folder", &TestDataSourceModel::Folder),
                                         Field("values", &TestDataSourceModel::Values));
};

class TestDataSource : public DataSourceWithConfigure {
 public:
  TestDataSource(std::string suffix, Calls* calls) : suffix_(std::move(suffix)), calls_(calls) {}

  void Metadata(const CallContext&, const DataSourceMetadataRequest& req,
                DataSourceMetadataResponse* resp) override {
    resp->type_name = req.provider_type_name + suffix_;
  }

  void Schema(const CallContext&, const DataSourceSchemaRequest&,
              DataSourceSchemaResponse* resp) override {
    ++calls_->data_source_schema;
    resp->schema = framework::Schema{
        .markdown_description = "Test block.",
        .attributes = {
            {"project",
             {.type = Type::String(), .required = true, .markdown_description = "Project."}},
            {"folder", {.type = Type::String(), .optional = true}},
            {"values", {.type = Type::Map(Type::String()), .computed = true, .sensitive = true}},
        }};
  }

  void Configure(const CallContext&, const DataSourceConfigureRequest& req,
                 DataSourceConfigureResponse* resp) override {
    ++calls_->data_source_configure;
    if (!req.provider_data.has_value()) return;
    client_ = req.provider_data.Get<TestClient>();
    if (!client_)
      resp->diagnostics.AddError("Unexpected provider data", "got " + req.provider_data.TypeName());
  }

  void Read(const CallContext&, const ReadDataSourceRequest& req,
            ReadDataSourceResponse* resp) override {
    TestDataSourceModel model;
    resp->diagnostics.Append(req.config.Get(&model));
    if (resp->diagnostics.HasError()) return;
    if (!client_) {
      resp->diagnostics.AddError("No client", "");
      return;
    }
    auto [values, diagnostics] = types::MapValueFrom(
        Type::String(),
        std::vector<std::pair<std::string, std::string>>{{"endpoint", client_->endpoint}});
    resp->diagnostics.Append(diagnostics);
    model.Values = std::move(values);
    resp->diagnostics.Append(resp->state.Set(model));
  }

 private:
  std::string suffix_;
  Calls* calls_;
  // Shared ownership keeps the client alive for as long as this block uses it, even when a new
  // configure replaces the server's data during a read.
  std::shared_ptr<const TestClient> client_;
};

struct TestProviderModel {
  types::String Endpoint;
  static constexpr auto kFields = Fields(Field("endpoint", &TestProviderModel::Endpoint));
};

// Hands on a TestClient for a non-empty endpoint, an int for "int", and reports an error (after
// handing on a client all the same) for "fail".
class TestProvider : public Provider {
 public:
  TestProvider(std::vector<std::string> suffixes, Calls* calls)
      : suffixes_(std::move(suffixes)), calls_(calls) {}

  void Metadata(const CallContext&, const ProviderMetadataRequest&,
                ProviderMetadataResponse* resp) override {
    ++calls_->provider_metadata;
    resp->type_name = "test";
  }

  void Schema(const CallContext&, const ProviderSchemaRequest&,
              ProviderSchemaResponse* resp) override {
    resp->schema =
        framework::Schema{.attributes = {{"endpoint", {.type = Type::String(), .optional = true}}}};
  }

  void Configure(const CallContext&, const ConfigureProviderRequest& req,
                 ConfigureProviderResponse* resp) override {
    TestProviderModel model;
    resp->diagnostics.Append(req.config.Get(&model));
    if (resp->diagnostics.HasError()) return;
    const std::string& endpoint = model.Endpoint.ValueString();
    if (endpoint == "int") {
      resp->data_source_data = ProviderData(std::make_shared<const int>(1));
      return;
    }
    resp->data_source_data = ProviderData(std::make_shared<const TestClient>(TestClient{endpoint}));
    if (endpoint.empty() || endpoint == "fail") resp->diagnostics.AddError("Missing endpoint", "");
  }

  std::vector<DataSourceFactory> DataSources(const CallContext&) override {
    std::vector<DataSourceFactory> factories;
    for (const std::string& suffix : suffixes_) {
      factories.push_back([suffix, calls = calls_] {
        ++calls->data_sources_made;
        return std::make_unique<TestDataSource>(suffix, calls);
      });
    }
    return factories;
  }

  std::vector<ResourceFactory> Resources(const CallContext&) override { return {}; }

 private:
  std::vector<std::string> suffixes_;
  Calls* calls_;
};

class ProviderServerTest : public ::testing::Test {
 protected:
  ProviderServerTest()
      : server_(
            std::make_unique<TestProvider>(std::vector<std::string>{"_zeta", "_data"}, &calls_)) {}

  // A new signal for each call; nothing here cancels it.
  CallContext Ctx() const { return CallContext{cancel::Signal::Make()}; }

  // Configures the server with the given endpoint and returns the diagnostics. What the provider
  // handed on does not show here, but in a later read or open.
  Diagnostics Configure(const std::string& endpoint) {
    ConfigureProviderResponse resp;
    // The type comes from the server's own schema, so the value built below fits it.
    Type type = server_.ProviderSchema(Ctx()).schema->ObjectType();
    server_.ConfigureProvider(
        Ctx(), {.config = Config{Value::Object(type, {Value::String(endpoint)})}}, &resp);
    return resp.diagnostics;
  }

  // A block of test_data: attributes folder, project, values.
  Value Block(Value project, Value values = Value::Null(Type::Map(Type::String()))) {
    // Ephemeral resources take this value too, because both kinds get their schema from TestBlock.
    // By default values is null, as a computed attribute must be in a configuration that is to
    // pass validation.
    Type type = server_.DataSourceSchema(Ctx(), "test_data").schema->ObjectType();
    return Value::Object(type,
                         {Value::Null(Type::String()), std::move(project), std::move(values)});
  }

  // The config is optional so that a test can also make the call without one.
  ReadDataSourceCallResponse Read(const std::string& type_name, std::optional<Value> config) {
    ReadDataSourceCallResponse resp;
    server_.ReadDataSource(Ctx(), {.type_name = type_name, .config = std::move(config)}, &resp);
    return resp;
  }

  Diagnostics Validate(const std::string& type_name, std::optional<Value> config) {
    ValidateDataResourceConfigResponse resp;
    server_.ValidateDataResourceConfig(Ctx(), {type_name, std::move(config)}, &resp);
    return resp.diagnostics;
  }

  // What a read of test_data came to: the endpoint its state holds, or its first error's summary.
  static std::string Outcome(const ReadDataSourceCallResponse& read) {
    if (!read.diagnostics.empty()) return "error: " + read.diagnostics[0].summary;
    const Value* values = read.state ? read.state->Attribute("values") : nullptr;
    if (values == nullptr || !values->IsKnown() || values->entries().empty()) return "no values";
    return values->entries()[0].second.text();
  }

  // Declared before the server so that it is made first and destroyed last: the provider and its
  // blocks inside the server keep a pointer to it.
  Calls calls_;
  ProviderServer server_;
};

TEST_F(ProviderServerTest, AnswersTypeNamesAndSchemasAskedOnlyOnce) {
  GetMetadataResponse metadata;
  server_.GetMetadata(Ctx(), &metadata);
  EXPECT_TRUE(metadata.diagnostics.empty());
  EXPECT_EQ(metadata.data_source_type_names, (std::vector<std::string>{"test_data", "test_zeta"}));
  EXPECT_TRUE(metadata.server_capabilities.get_provider_schema_optional);

  GetProviderSchemaResponse schema;
  server_.GetProviderSchema(Ctx(), &schema);
  EXPECT_TRUE(schema.diagnostics.empty());
  ASSERT_EQ(schema.data_sources.size(), 2u);
  EXPECT_EQ(schema.data_sources[0].first, "test_data");
  EXPECT_EQ(schema.data_sources[0].second->markdown_description, "Test block.");
  EXPECT_EQ(schema.provider->attributes.count("endpoint"), 1u);

  Configure("https://a");
  Read("test_data", Block(Value::String("p")));
  Validate("test_zeta", Block(Value::String("p")));
  EXPECT_EQ(calls_.provider_metadata, 1);
  EXPECT_EQ(calls_.data_source_schema, 2);
}

TEST_F(ProviderServerTest, EveryReadAndValidationGetsAFreshConfiguredDataSource) {
  ASSERT_TRUE(Configure("https://a").empty());
  // Subtracted below, so that blocks made just to learn names and schemas do not count.
  int made_for_catalog = calls_.data_sources_made;
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(Read("test_data", Block(Value::String("p"))).diagnostics.HasError());
    EXPECT_TRUE(Validate("test_data", Block(Value::String("p"))).empty());
  }
  // Three rounds of one read and one validation make 3 * 2 = 6 new blocks.
  EXPECT_EQ(calls_.data_sources_made - made_for_catalog, 6);
  // Nothing is subtracted here, because blocks made for the catalog are not to be configured.
  EXPECT_EQ(calls_.data_source_configure, 6);
}

TEST_F(ProviderServerTest, ReadAnswersTheWrittenStateOrTheConfigurationAsReceived) {
  Value config = Block(Value::String("p"));
  // Not configured yet: the data source gets no data and its Read fails.
  ReadDataSourceCallResponse unconfigured = Read("test_data", config);
  ASSERT_EQ(unconfigured.diagnostics.size(), 1u);
  EXPECT_EQ(unconfigured.diagnostics[0].summary, "No client");
  EXPECT_EQ(unconfigured.state, config);

  ASSERT_TRUE(Configure("https://a").empty());
  ReadDataSourceCallResponse read = Read("test_data", config);
  EXPECT_TRUE(read.diagnostics.empty());
  EXPECT_EQ(read.state,
            Block(Value::String("p"),
                  Value::Map(Type::String(), {{"endpoint", Value::String("https://a")}})));
}

TEST_F(ProviderServerTest, FailedConfigureLeavesDataSourcesWithNothing) {
  ASSERT_TRUE(Configure("https://a").empty());
  // The failing configure hands on a client all the same; it must not be kept.
  Diagnostics failed = Configure("fail");
  ASSERT_TRUE(failed.HasError());
  EXPECT_EQ(Outcome(Read("test_data", Block(Value::String("p")))), "error: No client");

  ASSERT_TRUE(Configure("https://b").empty());
  EXPECT_EQ(Outcome(Read("test_data", Block(Value::String("p")))), "https://b");
}

TEST_F(ProviderServerTest, ConfigureErrorOfTheDataSourceEndsTheCallWithoutState) {
  ASSERT_TRUE(Configure("int").empty());
  ReadDataSourceCallResponse read = Read("test_data", Block(Value::String("p")));
  ASSERT_EQ(read.diagnostics.size(), 1u);
  EXPECT_EQ(read.diagnostics[0].summary, "Unexpected provider data");
  EXPECT_EQ(read.diagnostics[0].detail, "got int");
  EXPECT_FALSE(read.state.has_value());
  // The schema check does not run after it: a missing project adds nothing.
  Diagnostics validated = Validate("test_data", Block(Value::Null(Type::String())));
  ASSERT_EQ(validated.size(), 1u);
  EXPECT_EQ(validated[0].summary, "Unexpected provider data");
}

TEST_F(ProviderServerTest, ValidationChecksTheSchemaWithAttributePaths) {
  Diagnostics diagnostics =
      Validate("test_data", Block(Value::Null(Type::String()), Value::Map(Type::String(), {})));
  ASSERT_EQ(diagnostics.size(), 2u);
  EXPECT_EQ(diagnostics[0].summary, "Missing Configuration for Required Attribute");
  EXPECT_EQ(diagnostics[0].path, AttributePath::Root("project"));
  EXPECT_EQ(diagnostics[1].summary, "Invalid Configuration for Read-Only Attribute");
  EXPECT_EQ(diagnostics[1].path, AttributePath::Root("values"));
}

TEST_F(ProviderServerTest, ValidationWithoutConfigurationReportsNothingAndMakesNothing) {
  server_.GetMetadata(Ctx(), std::make_unique<GetMetadataResponse>().get());
  int made = calls_.data_sources_made;
  EXPECT_TRUE(Validate("test_data", std::nullopt).empty());
  EXPECT_EQ(calls_.data_sources_made, made);
}

TEST_F(ProviderServerTest, ProviderConfigValidationAddsNothingForFittingConfigurations) {
  Type type = server_.ProviderSchema(Ctx()).schema->ObjectType();
  // No config, a null endpoint and an unknown one all fit, since endpoint is optional.
  // TestProvider's Configure would refuse the empty string it reads from the last two, so its
  // error must not turn up in a validation.
  for (const std::optional<Value>& config :
       {std::optional<Value>(),
        std::optional<Value>(Value::Object(type, {Value::Null(Type::String())})),
        std::optional<Value>(Value::Object(type, {Value::Unknown(Type::String())}))}) {
    ValidateProviderConfigResponse resp;
    server_.ValidateProviderConfig(Ctx(), {config}, &resp);
    EXPECT_TRUE(resp.diagnostics.empty());
  }
}

TEST_F(ProviderServerTest, UnknownTypeNamesAreNotFoundAndMakeNothing) {
  server_.GetMetadata(Ctx(), std::make_unique<GetMetadataResponse>().get());
  int made = calls_.data_sources_made;
  // The empty name, the provider's own name, a known name with a trailing space, bytes that need
  // escaping, and a very long name. The length 5 is given explicitly and covers a, the quote, b,
  // the newline and the byte 0xff.
  for (const std::string& name : std::vector<std::string>{
           "", "test", "test_data ", std::string("a\"b\n\xff", 5), std::string(100000, 'x')}) {
    Diagnostic want = DataSourceTypeNotFound(name);
    ReadDataSourceCallResponse read = Read(name, std::nullopt);
    ASSERT_EQ(read.diagnostics.size(), 1u);
    EXPECT_EQ(read.diagnostics[0], want);
    EXPECT_FALSE(read.state.has_value());
    // A known type without a configuration validates to nothing, but an unknown name is still
    // reported, so the name is looked up before the config matters.
    Diagnostics validated = Validate(name, std::nullopt);
    ASSERT_EQ(validated.size(), 1u);
    EXPECT_EQ(validated[0], want);
    SchemaLookup lookup = server_.DataSourceSchema(Ctx(), name);
    // A failed lookup gives a null schema beside its error, so a caller must check before using
    // the pointer.
    EXPECT_EQ(lookup.schema, nullptr);
    EXPECT_TRUE(lookup.diagnostics.HasError());
  }
  EXPECT_EQ(calls_.data_sources_made, made);
  // The quote, the newline and the byte 0xff are written as escapes, which keeps the text
  // printable and on one line.
  EXPECT_EQ(DataSourceTypeNotFound(std::string("a\"b\n\xff", 5)).detail,
            "No data source type named \"a\\\"b\\n\\xff\" was found in the provider.");
}

TEST(ProviderServerCatalogTest, DuplicateTypeNamesFailDataSourceCalls) {
  Calls calls;
  ProviderServer server(
      std::make_unique<TestProvider>(std::vector<std::string>{"_a", "_a"}, &calls));
  CallContext ctx{cancel::Signal::Make()};
  GetMetadataResponse metadata;
  server.GetMetadata(ctx, &metadata);
  ASSERT_EQ(metadata.diagnostics.size(), 1u);
  EXPECT_EQ(metadata.diagnostics[0].summary, "Duplicate Data Source Type Defined");
  ReadDataSourceCallResponse read;
  server.ReadDataSource(ctx, {.type_name = "test_a"}, &read);
  ASSERT_FALSE(read.diagnostics.empty());
  EXPECT_EQ(read.diagnostics[0].summary, "Duplicate Data Source Type Defined");
}

TEST_F(ProviderServerTest, ConcurrentReadsSeeWholeDataWhileConfigureReplacesIt) {
  const std::vector<std::string> endpoints = {"https://one", "https://two"};
  // Built before the threads start and not changed afterwards, so the readers can share it.
  Value config = Block(Value::String("p"));
  std::atomic<bool> done{false};
  std::thread configurer([&] {
    // Every third call fails and the others pick by parity: for i from 0 to 5 that is one, two,
    // fail, two, one, fail. Over 300 rounds, 100 configures fail, so the readers meet replaced
    // clients as well as dropped ones.
    for (int i = 0; i < 300; ++i) Configure(i % 3 == 2 ? "fail" : endpoints[i % 2]);
    // Ends the readers' loops; without it joining them would wait forever.
    done = true;
  });
  std::vector<std::thread> readers;
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!done) {
        ReadDataSourceCallResponse read = Read("test_data", config);
        std::string outcome = Outcome(read);
        // A read must see one client or none. Either endpoint is right, and so is the missing
        // client before the first configure or after a failed one, provided the config came back
        // unchanged as state. Anything else, such as a mixed endpoint or "no values", counts as
        // bad.
        bool whole = outcome == endpoints[0] || outcome == endpoints[1] ||
                     (outcome == "error: No client" && read.state == config);
        if (!whole) ++bad;
      }
    });
  }
  // Joined first, because the readers go on until it has set done.
  configurer.join();
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(bad, 0);
}

TEST(ServerDiagnosticsTest, TextsNameWhatWasAskedFor) {
  // The tab in the name is written as an escape, as in the data source text.
  EXPECT_EQ(ResourceTypeNotFound("x\ty").detail,
            "No resource type named \"x\\ty\" was found in the provider.");
  EXPECT_EQ(ResourceTypeNotFound("x").summary, "Resource Type Not Found");
  EXPECT_EQ(EphemeralResourceTypeNotFound("e").summary, "Ephemeral Resource Type Not Found");
  EXPECT_EQ(EphemeralResourceTypeNotFound("e").detail,
            "No ephemeral resource type named \"e\" was found in the provider.");
  // This one gives a single text with summary and detail joined by a colon, where the functions
  // above give a Diagnostic.
  EXPECT_EQ(FunctionNotFoundText("f"),
            "Function Not Found: No function named \"f\" was found in the provider.");
  Diagnostic convert = UnableToConvertConfiguration("unexpected end of data");
  EXPECT_EQ(convert.summary, "Unable to Convert Configuration");
  EXPECT_EQ(convert.severity, Severity::kError);
  EXPECT_FALSE(convert.path.has_value());
  // The reason passed in closes the detail after a blank line. Together with the check of the
  // opening words this fixes both ends of the text and leaves its middle open.
  const std::string tail = "\n\nUnable to unmarshal DynamicValue: unexpected end of data";
  // Guards the subtraction below: with a shorter detail the unsigned result would wrap around and
  // substr would throw.
  ASSERT_GT(convert.detail.size(), tail.size());
  EXPECT_EQ(convert.detail.substr(convert.detail.size() - tail.size()), tail);
  // Searching backwards from position 0 can match only at the start, so this is a test for a
  // prefix; without a match the result is npos and not 0.
  EXPECT_EQ(convert.detail.rfind("An unexpected error was encountered when converting the "
                                 "configuration from the protocol type.",
                                 0),
            0u);
}

}  // namespace
}  // namespace vantle::framework
