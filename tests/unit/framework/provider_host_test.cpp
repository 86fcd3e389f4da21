/*
 * Runs a ProviderHost over small in-memory providers and checks what its calls answer. The
 * fixture's host owns a TestProvider, whose factories make TestBlocks; an endpoint passed to
 * Configure travels as provider data into blocks made later and comes back in the `values` map of
 * a read or an open, so a test can tell which client served it. A shared Calls object counts
 * instances and method calls, by which the tests check what the host keeps and what it makes anew.
 * Further tests cover validation, unknown and duplicate type names, a reconfigure during
 * concurrent reads, and the wording of diagnostics.
 */
#include "internal/framework/provider_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "internal/framework/declared_types.h"
#include "internal/framework/host_diagnostics.h"
#include "internal/framework/model_types.h"

namespace vantle::framework {
namespace {

struct TestClient {
  std::string endpoint;
};

// How often the framework called into the test provider and its types.
struct Calls {
  // The counters are atomic because the concurrent test drives the host, and through it these
  // types, from several threads at once.
  std::atomic<int> provider_metadata{0};
  std::atomic<int> data_sources_made{0};
  // Raised by TestBlock in either role, so blocks served as ephemeral resources count here too, as
  // they do in data_source_configure.
  std::atomic<int> data_source_schema{0};
  std::atomic<int> data_source_configure{0};
  std::atomic<int> ephemeral_resources_made{0};
  std::atomic<int> ephemeral_resource_opened{0};
};

struct TestDataSourceModel {
  types::String Project;
  types::String Folder;
  types::Map Values;
  static constexpr auto kFields = Fields(Field("project", &TestDataSourceModel::Project),
                                         Field("folder", &TestDataSourceModel::Folder),
                                         Field("values", &TestDataSourceModel::Values));
};

// One block type served both as a data source and as an ephemeral resource (the two contracts
// ask the same of Metadata, Schema and Configure): its result's values hold the endpoint of the
// client it was handed.
class TestBlock : public DataSourceWithConfigure, public EphemeralResourceWithConfigure {
 public:
  TestBlock(std::string suffix, Calls* calls) : suffix_(std::move(suffix)), calls_(calls) {}

  void Metadata(const CallContext&, const DeclaredTypeMetadataRequest& req,
                DeclaredTypeMetadataResponse* resp) override {
    resp->type_name = req.provider_type_name + suffix_;
  }

  void Schema(const CallContext&, const DeclaredTypeSchemaRequest&,
              DeclaredTypeSchemaResponse* resp) override {
    ++calls_->data_source_schema;
    // The qualified name is needed because inside this class a plain `Schema` means the method
    // itself.
    resp->schema = framework::Schema{
        .markdown_description = "Test block.",
        .attributes = {
            {"project",
             {.type = Type::String(), .required = true, .markdown_description = "Project."}},
            {"folder", {.type = Type::String(), .optional = true}},
            {"values", {.type = Type::Map(Type::String()), .computed = true, .sensitive = true}},
        }};
  }

  void Configure(const CallContext&, const DeclaredTypeConfigureRequest& req,
                 DeclaredTypeConfigureResponse* resp) override {
    ++calls_->data_source_configure;
    // Having no data is no error at this point: it is the case before the provider is configured
    // and after a failed configure. client_ stays null, and Fill reports it when a read or an open
    // needs the client.
    if (!req.provider_data.has_value()) return;
    // Get yields null when the data is of another type. The int that TestProvider hands on for
    // "int" thus ends in the error below, with the detail "got int".
    client_ = req.provider_data.Get<TestClient>();
    if (!client_)
      resp->diagnostics.AddError("Unexpected provider data", "got " + req.provider_data.TypeName());
  }

  void Read(const CallContext&, const DataSourceReadRequest& req,
            DataSourceReadResponse* resp) override {
    Fill(req.config, &resp->diagnostics, &resp->state);
  }

  void Open(const CallContext&, const EphemeralResourceOpenRequest& req,
            EphemeralResourceOpenResponse* resp) override {
    ++calls_->ephemeral_resource_opened;
    Fill(req.config, &resp->diagnostics, &resp->result);
  }

 private:
  // The shared body of Read and Open: the config is read into a model, `values` is set from the
  // client, and the model goes out through the State's schema. The early returns leave `out`
  // unwritten; after a missing client the tests expect the host to answer with the configuration
  // as received.
  void Fill(const Config& config, Diagnostics* diagnostics, State* out) {
    TestDataSourceModel model;
    diagnostics->Append(config.Get(&model));
    if (diagnostics->HasError()) return;
    if (!client_) {
      diagnostics->AddError("No client", "");
      return;
    }
    auto [values, converted] = types::MapValueFrom(
        Type::String(),
        std::vector<std::pair<std::string, std::string>>{{"endpoint", client_->endpoint}});
    diagnostics->Append(converted);
    model.Values = std::move(values);
    diagnostics->Append(out->Set(model));
  }

  std::string suffix_;
  // Not owned; the Calls must outlive the blocks and the factories that hold this pointer.
  Calls* calls_;
  // Shared ownership keeps the client alive for this block even when a later Configure replaces
  // the provider's data while a read is running.
  std::shared_ptr<const TestClient> client_;
};

struct TestProviderModel {
  types::String Endpoint;
  static constexpr auto kFields = Fields(Field("endpoint", &TestProviderModel::Endpoint));
};

// Hands on a TestClient for a non-empty endpoint, an int for "int", and reports an error (after
// handing on a client all the same) for "fail". Its data sources and ephemeral resources are
// TestBlocks named by the given suffixes.
class TestProvider : public ProviderWithEphemeralResources {
 public:
  TestProvider(std::vector<std::string> suffixes, Calls* calls,
               std::vector<std::string> ephemeral_suffixes = {})
      : suffixes_(std::move(suffixes)),
        ephemeral_suffixes_(std::move(ephemeral_suffixes)),
        calls_(calls) {}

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
    // A null or unknown endpoint reads as "" and so ends in the error at the bottom.
    const std::string& endpoint = model.Endpoint.ValueString();
    if (endpoint == "int") {
      // Data of a type that no TestBlock accepts, with no error from the provider: the failure
      // comes up only in each block's own Configure.
      resp->data_source_data = resp->ephemeral_resource_data =
          ProviderData(std::make_shared<const int>(1));
      return;
    }
    resp->data_source_data = resp->ephemeral_resource_data =
        ProviderData(std::make_shared<const TestClient>(TestClient{endpoint}));
    // Added after the data was set, so the response carries both a client and an error, and it is
    // up to the host to let the error win.
    if (endpoint.empty() || endpoint == "fail") resp->diagnostics.AddError("Missing endpoint", "");
  }

  std::vector<DataSourceFactory> DataSources(const CallContext&) override {
    return BlockFactories<DataSourceFactory>(suffixes_, &Calls::data_sources_made);
  }

  std::vector<EphemeralResourceFactory> EphemeralResources(const CallContext&) override {
    return BlockFactories<EphemeralResourceFactory>(ephemeral_suffixes_,
                                                    &Calls::ephemeral_resources_made);
  }

  std::vector<ResourceFactory> Resources(const CallContext&) override { return {}; }

 private:
  // Factories of TestBlocks named by `suffixes`, each counting what it makes in `made`.
  template <class Factory>
  std::vector<Factory> BlockFactories(const std::vector<std::string>& suffixes,
                                      std::atomic<int> Calls::*made) const {
    std::vector<Factory> factories;
    for (const std::string& suffix : suffixes) {
      // The lambda copies the suffix, the Calls pointer and the member pointer but not `this`, so
      // a factory does not depend on the provider staying alive. TestBlock derives from both
      // contracts, so the returned unique_ptr converts to what either kind of factory gives.
      factories.push_back([suffix, calls = calls_, made] {
        ++(calls->*made);
        return std::make_unique<TestBlock>(suffix, calls);
      });
    }
    return factories;
  }

  std::vector<std::string> suffixes_;
  std::vector<std::string> ephemeral_suffixes_;
  Calls* calls_;
};

// Holds a host offering the data sources test_zeta and test_data and the ephemeral resources
// test_token and test_data. The names are given out of sorted order, and test_data exists in both
// kinds. The host starts unconfigured, so tests that need a client call Configure first.
class ProviderHostTest : public ::testing::Test {
 protected:
  ProviderHostTest()
      : host_(std::make_unique<TestProvider>(std::vector<std::string>{"_zeta", "_data"}, &calls_,
                                             std::vector<std::string>{"_token", "_data"})) {}

  CallContext Ctx() const { return CallContext{cancel::Signal::Make()}; }

  // Sends one provider configuration and gives back what the host reported. The object holds a
  // single value because the provider schema has just the endpoint attribute. The concurrent test
  // calls this from a thread of its own.
  Diagnostics Configure(const std::string& endpoint) {
    ConfigureProviderResponse resp;
    Type type = host_.ProviderSchema(Ctx()).schema->ObjectType();
    host_.ConfigureProvider(
        Ctx(), {.config = Config{Value::Object(type, {Value::String(endpoint)})}}, &resp);
    return resp.diagnostics;
  }

  // A block of test_data: attributes folder, project, values.
  Value Block(Value project, Value values = Value::Null(Type::Map(Type::String()))) {
    // Every TestBlock declares the same schema, so a value built on test_data's type also fits
    // test_zeta and test_token. The folder is always null here; a test that needs another one
    // builds the object itself.
    Type type = host_.DataSourceSchema(Ctx(), "test_data").schema->ObjectType();
    return Value::Object(type,
                         {Value::Null(Type::String()), std::move(project), std::move(values)});
  }

  ReadDataSourceResponse Read(const std::string& type_name, std::optional<Value> config) {
    ReadDataSourceResponse resp;
    host_.ReadDataSource(Ctx(), {.type_name = type_name, .config = std::move(config)}, &resp);
    return resp;
  }

  Diagnostics Validate(const std::string& type_name, std::optional<Value> config) {
    ValidateDataResourceConfigResponse resp;
    host_.ValidateDataResourceConfig(Ctx(), {type_name, std::move(config)}, &resp);
    return resp.diagnostics;
  }

  OpenEphemeralResourceResponse Open(const std::string& type_name, std::optional<Value> config) {
    OpenEphemeralResourceResponse resp;
    host_.OpenEphemeralResource(Ctx(), {.type_name = type_name, .config = std::move(config)},
                                &resp);
    return resp;
  }

  Diagnostics ValidateEphemeral(const std::string& type_name, std::optional<Value> config) {
    ValidateEphemeralResourceConfigResponse resp;
    host_.ValidateEphemeralResourceConfig(Ctx(), {type_name, std::move(config)}, &resp);
    return resp.diagnostics;
  }

  // The diagnostics of a RenewEphemeralResource and then of a CloseEphemeralResource call.
  std::pair<Diagnostics, Diagnostics> RenewAndClose(const std::string& type_name) {
    RenewEphemeralResourceResponse renewed;
    CloseEphemeralResourceResponse closed;
    host_.RenewEphemeralResource(Ctx(), {type_name}, &renewed);
    host_.CloseEphemeralResource(Ctx(), {type_name}, &closed);
    return {renewed.diagnostics, closed.diagnostics};
  }

  // What a read or an open of a test block came to: the endpoint its answer holds, or its first
  // error's summary.
  static std::string Outcome(const Diagnostics& diagnostics, const std::optional<Value>& answer) {
    if (!diagnostics.empty()) return "error: " + diagnostics[0].summary;
    const Value* values = answer ? answer->Attribute("values") : nullptr;
    // The order matters: the pointer is checked before it is followed, and entries are asked for
    // only once the map is known. Fill writes a single entry, so the first one holds the endpoint.
    if (values == nullptr || !values->IsKnown() || values->entries().empty()) return "no values";
    return values->entries()[0].second.text();
  }
  static std::string Outcome(const ReadDataSourceResponse& read) {
    return Outcome(read.diagnostics, read.state);
  }
  static std::string Outcome(const OpenEphemeralResourceResponse& opened) {
    return Outcome(opened.diagnostics, opened.result);
  }

  // Declared ahead of host_, which is given its address in the constructor. Members are destroyed
  // in reverse order, so the counters outlive the provider and the blocks that write to them.
  Calls calls_;
  ProviderHost host_;
};

TEST_F(ProviderHostTest, AnswersTypeNamesAndSchemasAskedOnlyOnce) {
  GetMetadataResponse metadata;
  host_.GetMetadata(Ctx(), &metadata);
  EXPECT_TRUE(metadata.diagnostics.empty());
  // Sorted by name, although the factories were given as _zeta, _data; the same holds for _token,
  // _data below.
  EXPECT_EQ(metadata.data_source_type_names, (std::vector<std::string>{"test_data", "test_zeta"}));
  EXPECT_EQ(metadata.ephemeral_resource_type_names,
            (std::vector<std::string>{"test_data", "test_token"}));
  EXPECT_TRUE(metadata.server_capabilities.get_provider_schema_optional);

  GetProviderSchemaResponse schema;
  host_.GetProviderSchema(Ctx(), &schema);
  EXPECT_TRUE(schema.diagnostics.empty());
  ASSERT_EQ(schema.data_sources.size(), 2u);
  EXPECT_EQ(schema.data_sources[0].first, "test_data");
  EXPECT_EQ(schema.data_sources[0].second->markdown_description, "Test block.");
  ASSERT_EQ(schema.ephemeral_resources.size(), 2u);
  EXPECT_EQ(schema.ephemeral_resources[1].first, "test_token");
  EXPECT_EQ(schema.ephemeral_resources[1].second->attributes.count("values"), 1u);
  EXPECT_EQ(schema.provider->attributes.count("endpoint"), 1u);

  // One call of each sort that needs a type. Their answers do not matter here, only that none of
  // them makes the host ask for a name or a schema again.
  Configure("https://a");
  Read("test_data", Block(Value::String("p")));
  Validate("test_zeta", Block(Value::String("p")));
  Open("test_token", Block(Value::String("p")));
  ValidateEphemeral("test_data", Block(Value::String("p")));
  EXPECT_EQ(calls_.provider_metadata, 1);
  EXPECT_EQ(calls_.data_source_schema, 4);  // once for each of the four types
}

TEST_F(ProviderHostTest, EveryReadAndValidationGetsAFreshConfiguredDataSource) {
  ASSERT_TRUE(Configure("https://a").empty());
  int made_for_catalog = calls_.data_sources_made;
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(Read("test_data", Block(Value::String("p"))).diagnostics.HasError());
    EXPECT_TRUE(Validate("test_data", Block(Value::String("p"))).empty());
  }
  // Three reads and three validations make six instances and configure each once: none is reused,
  // and nothing is made again for the catalog.
  EXPECT_EQ(calls_.data_sources_made - made_for_catalog, 6);
  EXPECT_EQ(calls_.data_source_configure, 6);
}

TEST_F(ProviderHostTest, ReadAndOpenAnswerWhatTheyWroteOrTheConfigurationAsReceived) {
  Value config = Block(Value::String("p"));
  // Not configured yet: the type gets no data, and its Read or Open fails.
  ReadDataSourceResponse unconfigured = Read("test_data", config);
  ASSERT_EQ(unconfigured.diagnostics.size(), 1u);
  EXPECT_EQ(unconfigured.diagnostics[0].summary, "No client");
  // The block wrote nothing, so the configuration comes back unchanged, next to the error.
  EXPECT_EQ(unconfigured.state, config);
  OpenEphemeralResourceResponse unopened = Open("test_token", config);
  ASSERT_EQ(unopened.diagnostics.size(), 1u);
  EXPECT_EQ(unopened.diagnostics[0].summary, "No client");
  EXPECT_EQ(unopened.result, config);

  ASSERT_TRUE(Configure("https://a").empty());
  const Value written = Block(
      Value::String("p"), Value::Map(Type::String(), {{"endpoint", Value::String("https://a")}}));
  ReadDataSourceResponse read = Read("test_data", config);
  EXPECT_TRUE(read.diagnostics.empty());
  EXPECT_EQ(read.state, written);
  OpenEphemeralResourceResponse opened = Open("test_token", config);
  EXPECT_TRUE(opened.diagnostics.empty());
  EXPECT_EQ(opened.result, written);
}

TEST_F(ProviderHostTest, FailedConfigureLeavesDataSourcesAndEphemeralResourcesWithNothing) {
  ASSERT_TRUE(Configure("https://a").empty());
  // The failing configure hands on a client all the same; it must not be kept.
  Diagnostics failed = Configure("fail");
  ASSERT_TRUE(failed.HasError());
  EXPECT_EQ(Outcome(Read("test_data", Block(Value::String("p")))), "error: No client");
  EXPECT_EQ(Outcome(Open("test_token", Block(Value::String("p")))), "error: No client");

  ASSERT_TRUE(Configure("https://b").empty());
  EXPECT_EQ(Outcome(Read("test_data", Block(Value::String("p")))), "https://b");
  EXPECT_EQ(Outcome(Open("test_token", Block(Value::String("p")))), "https://b");
}

TEST_F(ProviderHostTest, ConfigureErrorOfTheTypeEndsTheCallWithoutAnswer) {
  ASSERT_TRUE(Configure("int").empty());
  ReadDataSourceResponse read = Read("test_data", Block(Value::String("p")));
  ASSERT_EQ(read.diagnostics.size(), 1u);
  EXPECT_EQ(read.diagnostics[0].summary, "Unexpected provider data");
  EXPECT_EQ(read.diagnostics[0].detail, "got int");
  // Unlike a failed Read, which answers the configuration, a failure in the type's Configure
  // leaves the state absent.
  EXPECT_FALSE(read.state.has_value());
  // The schema check does not run after it: a missing project adds nothing.
  Diagnostics validated = Validate("test_data", Block(Value::Null(Type::String())));
  ASSERT_EQ(validated.size(), 1u);
  EXPECT_EQ(validated[0].summary, "Unexpected provider data");

  // The same for an ephemeral resource: Open does not run, and no result is answered.
  const int opens = calls_.ephemeral_resource_opened;
  OpenEphemeralResourceResponse refused = Open("test_token", Block(Value::String("p")));
  ASSERT_EQ(refused.diagnostics.size(), 1u);
  EXPECT_EQ(refused.diagnostics[0].summary, "Unexpected provider data");
  EXPECT_FALSE(refused.result.has_value());
  EXPECT_EQ(calls_.ephemeral_resource_opened, opens);
  validated = ValidateEphemeral("test_token", Block(Value::Null(Type::String())));
  ASSERT_EQ(validated.size(), 1u);
  EXPECT_EQ(validated[0].summary, "Unexpected provider data");
}

TEST_F(ProviderHostTest, ValidationChecksTheSchemaWithAttributePaths) {
  // Wrong in two ways: the required project is null, and the computed `values` is set. The empty
  // map counts as set because it is known and not null.
  const Value bad = Block(Value::Null(Type::String()), Value::Map(Type::String(), {}));
  for (const Diagnostics& diagnostics :
       {Validate("test_data", bad), ValidateEphemeral("test_token", bad)}) {
    // Two findings and no more, since the null folder is optional. They come in the order project,
    // values.
    ASSERT_EQ(diagnostics.size(), 2u);
    EXPECT_EQ(diagnostics[0].summary, "Missing Configuration for Required Attribute");
    EXPECT_EQ(diagnostics[0].path, AttributePath::Root("project"));
    EXPECT_EQ(diagnostics[1].summary, "Invalid Configuration for Read-Only Attribute");
    EXPECT_EQ(diagnostics[1].path, AttributePath::Root("values"));
  }
  EXPECT_TRUE(ValidateEphemeral("test_token", Block(Value::String("p"))).empty());
}

TEST_F(ProviderHostTest, ValidationWithoutConfigurationReportsNothingAndMakesNothing) {
  // Asked for first, with its answer thrown away: building the catalog makes instances, which must
  // happen before the count below is taken. The temporary unique_ptr lives until the end of the
  // statement, long enough for the call.
  host_.GetMetadata(Ctx(), std::make_unique<GetMetadataResponse>().get());
  int made = calls_.data_sources_made;
  EXPECT_TRUE(Validate("test_data", std::nullopt).empty());
  EXPECT_EQ(calls_.data_sources_made, made);
  made = calls_.ephemeral_resources_made;
  EXPECT_TRUE(ValidateEphemeral("test_token", std::nullopt).empty());
  EXPECT_EQ(calls_.ephemeral_resources_made, made);
}

TEST_F(ProviderHostTest, ProviderConfigValidationAddsNothingForFittingConfigurations) {
  Type type = host_.ProviderSchema(Ctx()).schema->ObjectType();
  // An absent configuration, a null endpoint and an unknown one. The null endpoint passes
  // validation although TestProvider's Configure would report it as missing.
  for (const std::optional<Value>& config :
       {std::optional<Value>(),
        std::optional<Value>(Value::Object(type, {Value::Null(Type::String())})),
        std::optional<Value>(Value::Object(type, {Value::Unknown(Type::String())}))}) {
    ValidateProviderConfigResponse resp;
    host_.ValidateProviderConfig(Ctx(), {config}, &resp);
    EXPECT_TRUE(resp.diagnostics.empty());
  }
}

TEST_F(ProviderHostTest, UnknownTypeNamesAreNotFoundAndMakeNothing) {
  host_.GetMetadata(Ctx(), std::make_unique<GetMetadataResponse>().get());
  int made = calls_.data_sources_made;
  // Names have to match exactly: the list holds the provider's own name, a known type with a
  // trailing space, a string with a quote, a newline and a byte that is not valid UTF-8, and a
  // very long one. The explicit length 5 counts a, the quote, b, the newline and 0xff.
  for (const std::string& name : std::vector<std::string>{
           "", "test", "test_data ", std::string("a\"b\n\xff", 5), std::string(100000, 'x')}) {
    Diagnostic want = DataSourceTypeNotFound(name);
    // No configuration is sent, yet the answer is the missing type: the name is looked up before
    // the configuration matters.
    ReadDataSourceResponse read = Read(name, std::nullopt);
    ASSERT_EQ(read.diagnostics.size(), 1u);
    EXPECT_EQ(read.diagnostics[0], want);
    EXPECT_FALSE(read.state.has_value());
    Diagnostics validated = Validate(name, std::nullopt);
    ASSERT_EQ(validated.size(), 1u);
    EXPECT_EQ(validated[0], want);
    SchemaLookup lookup = host_.DataSourceSchema(Ctx(), name);
    EXPECT_EQ(lookup.schema, nullptr);
    EXPECT_TRUE(lookup.diagnostics.HasError());
  }
  EXPECT_EQ(calls_.data_sources_made, made);
  // The name is shown in escaped form: the quote becomes \", the newline \n and the byte 0xff the
  // four characters \xff, so the message stays printable text on one line.
  EXPECT_EQ(DataSourceTypeNotFound(std::string("a\"b\n\xff", 5)).detail,
            "No data source type named \"a\\\"b\\n\\xff\" was found in the provider.");
}

TEST_F(ProviderHostTest, UnknownEphemeralResourceTypesAreNotFoundAndMakeNothing) {
  host_.GetMetadata(Ctx(), std::make_unique<GetMetadataResponse>().get());
  int made = calls_.ephemeral_resources_made;
  // test_zeta is a data source only: the kinds do not share their names.
  for (const std::string& name :
       std::vector<std::string>{"", "test", "test_zeta", std::string("a\"b\n\xff", 5)}) {
    SCOPED_TRACE(name);
    Diagnostic want = EphemeralResourceTypeNotFound(name);
    OpenEphemeralResourceResponse opened = Open(name, Block(Value::String("p")));
    ASSERT_EQ(opened.diagnostics.size(), 1u);
    EXPECT_EQ(opened.diagnostics[0], want);
    EXPECT_FALSE(opened.result.has_value());
    Diagnostics validated = ValidateEphemeral(name, std::nullopt);
    ASSERT_EQ(validated.size(), 1u);
    EXPECT_EQ(validated[0], want);
    auto [renewed, closed] = RenewAndClose(name);
    ASSERT_EQ(renewed.size(), 1u);
    EXPECT_EQ(renewed[0], want);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0], want);
    EXPECT_TRUE(host_.EphemeralResourceSchema(Ctx(), name).diagnostics.HasError());
  }
  EXPECT_EQ(calls_.ephemeral_resources_made, made);
}

TEST_F(ProviderHostTest, AConfigurationNotWhollyKnownIsNotOpened) {
  ASSERT_TRUE(Configure("https://a").empty());
  const Type type = Block(Value::String("p")).type();
  const Value null_string = Value::Null(Type::String());
  const Value unknown_string = Value::Unknown(Type::String());
  const Value unknown_values = Value::Unknown(Type::Map(Type::String()));
  struct Case {
    std::string name;
    Value config, want;
  };
  // When any part is unknown the host answers without calling Open: what was configured is kept,
  // and the null computed `values` turns unknown, since a later open could still fill it. A block
  // that is unknown as a whole comes back as it is.
  const Case cases[] = {
      {"unknown project", Block(unknown_string),
       Value::Object(type, {null_string, unknown_string, unknown_values})},
      {"unknown folder",
       Value::Object(type,
                     {unknown_string, Value::String("p"), Value::Null(Type::Map(Type::String()))}),
       Value::Object(type, {unknown_string, Value::String("p"), unknown_values})},
      {"unknown block", Value::Unknown(type), Value::Unknown(type)},
  };
  const int opens = calls_.ephemeral_resource_opened;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenEphemeralResourceResponse opened = Open("test_token", c.config);
    EXPECT_TRUE(opened.diagnostics.empty());
    EXPECT_EQ(opened.result, c.want);
  }
  EXPECT_EQ(calls_.ephemeral_resource_opened, opens);
  EXPECT_EQ(Outcome(Open("test_token", Block(Value::String("p")))), "https://a");
}

TEST_F(ProviderHostTest, RenewAndCloseHaveNothingToDoForAKnownType) {
  ASSERT_TRUE(Configure("https://a").empty());
  const int made = calls_.ephemeral_resources_made;
  for (const std::string name : {"test_token", "test_data"}) {
    // Both succeed with no prior Open, and the check after the loop shows that no instance is made
    // to answer them.
    auto [renewed, closed] = RenewAndClose(name);
    EXPECT_TRUE(renewed.empty()) << name;
    EXPECT_TRUE(closed.empty()) << name;
  }
  EXPECT_EQ(calls_.ephemeral_resources_made, made);
}

TEST(ProviderHostCatalogTest, TypeNamesMustBeGivenAndUnique) {
  // The kind's title, article and noun are what the messages are built from: "An" and "ephemeral
  // resource" open the sentence "An ephemeral resource returned an empty string". The last member
  // is the function that makes the kind's not-found error.
  const DeclaredTypeKind data_sources{"Data Source", "A", "data source", DataSourceTypeNotFound};
  const DeclaredTypeKind ephemeral{"Ephemeral Resource", "An", "ephemeral resource",
                                   EphemeralResourceTypeNotFound};
  const std::string bug =
      " This is always an issue with the provider and should be reported to the provider "
      "developers.";
  struct Case {
    // A reference, so the kinds declared above have to live as long as the cases.
    const DeclaredTypeKind& kind;
    std::string name;
    bool taken;
    std::optional<std::pair<std::string, std::string>> want;  // summary, detail
  };
  const Case cases[] = {
      {data_sources, "test_a", false, std::nullopt},
      {data_sources,
       "",
       false,
       {{"Data Source Type Name Missing",
         "A data source returned an empty string from the Metadata method." + bug}}},
      {data_sources,
       "test_a",
       true,
       {{"Duplicate Data Source Type Defined",
         "The test_a data source type name was returned for multiple data sources. Data source "
         "type names must be unique." +
             bug}}},
      {ephemeral,
       "",
       false,
       {{"Ephemeral Resource Type Name Missing",
         "An ephemeral resource returned an empty string from the Metadata method." + bug}}},
      {ephemeral,
       "test_a",
       true,
       {{"Duplicate Ephemeral Resource Type Defined",
         "The test_a ephemeral resource type name was returned for multiple ephemeral resources. "
         "Ephemeral resource type names must be unique." +
             bug}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind.noun) + " '" + c.name + "'");
    std::optional<Diagnostic> found = CheckDeclaredTypeName(c.kind, c.name, c.taken);
    ASSERT_EQ(found.has_value(), c.want.has_value());
    // Past the ASSERT both sides agree, so an empty `found` means that no error was wanted and
    // there is nothing to compare.
    if (!found) continue;
    EXPECT_EQ(found->summary, c.want->first);
    EXPECT_EQ(found->detail, c.want->second);
    EXPECT_EQ(found->severity, Severity::kError);
  }
}

// A provider that offers no ephemeral resources at all.
class PlainProvider : public Provider {
 public:
  void Metadata(const CallContext&, const ProviderMetadataRequest&,
                ProviderMetadataResponse* resp) override {
    resp->type_name = "plain";
  }
  void Schema(const CallContext&, const ProviderSchemaRequest&, ProviderSchemaResponse*) override {}
  void Configure(const CallContext&, const ConfigureProviderRequest&,
                 ConfigureProviderResponse*) override {}
  std::vector<DataSourceFactory> DataSources(const CallContext&) override { return {}; }
  std::vector<ResourceFactory> Resources(const CallContext&) override { return {}; }
};

TEST(ProviderHostCatalogTest, AProviderWithoutEphemeralResourcesListsNone) {
  ProviderHost host(std::make_unique<PlainProvider>());
  CallContext ctx{cancel::Signal::Make()};
  GetProviderSchemaResponse schema;
  host.GetProviderSchema(ctx, &schema);
  EXPECT_TRUE(schema.diagnostics.empty());
  EXPECT_TRUE(schema.ephemeral_resources.empty());
  CloseEphemeralResourceResponse closed;
  // With no ephemeral resources offered the name is simply not found. The call still has to
  // answer, without relying on an interface that PlainProvider does not implement.
  host.CloseEphemeralResource(ctx, {"plain_x"}, &closed);
  ASSERT_EQ(closed.diagnostics.size(), 1u);
  EXPECT_EQ(closed.diagnostics[0], EphemeralResourceTypeNotFound("plain_x"));
}

TEST(ProviderHostCatalogTest, DuplicateTypeNamesFailTheCallsOfTheirKindOnly) {
  const std::vector<std::string> once = {"_a"}, twice = {"_a", "_a"};
  // Each pass gives one kind the suffix _a twice and the other kind once, so both offer test_a and
  // just one is in conflict.
  for (bool ephemeral_twice : {false, true}) {
    SCOPED_TRACE(ephemeral_twice ? "ephemeral resources" : "data sources");
    Calls calls;
    ProviderHost host(std::make_unique<TestProvider>(ephemeral_twice ? once : twice, &calls,
                                                     ephemeral_twice ? twice : once));
    CallContext ctx{cancel::Signal::Make()};
    const std::string want = ephemeral_twice ? "Duplicate Ephemeral Resource Type Defined"
                                             : "Duplicate Data Source Type Defined";
    GetMetadataResponse metadata;
    host.GetMetadata(ctx, &metadata);
    // Metadata covers both kinds, so it reports the conflict, and exactly once for the two equal
    // names.
    ASSERT_EQ(metadata.diagnostics.size(), 1u);
    EXPECT_EQ(metadata.diagnostics[0].summary, want);
    ReadDataSourceResponse read;
    host.ReadDataSource(ctx, {.type_name = "test_a"}, &read);
    OpenEphemeralResourceResponse opened;
    host.OpenEphemeralResource(ctx, {.type_name = "test_a"}, &opened);
    const Diagnostics& failed = ephemeral_twice ? opened.diagnostics : read.diagnostics;
    ASSERT_FALSE(failed.empty());
    EXPECT_EQ(failed[0].summary, want);
    // The other kind is served.
    SchemaLookup other = ephemeral_twice ? host.DataSourceSchema(ctx, "test_a")
                                         : host.EphemeralResourceSchema(ctx, "test_a");
    EXPECT_TRUE(other.diagnostics.empty());
    EXPECT_NE(other.schema, nullptr);
  }
}

TEST_F(ProviderHostTest, ConcurrentReadsSeeWholeDataWhileConfigureReplacesIt) {
  const std::vector<std::string> endpoints = {"https://one", "https://two"};
  Value config = Block(Value::String("p"));
  std::atomic<bool> done{false};
  std::thread configurer([&] {
    // Every third pass fails and the others take endpoints[i % 2], so the rounds run one, two,
    // fail, two, one, fail and then repeat: 100 of the 300 fail. After each failure the host holds
    // no client until the next success.
    for (int i = 0; i < 300; ++i) Configure(i % 3 == 2 ? "fail" : endpoints[i % 2]);
    done = true;
  });
  std::vector<std::thread> readers;
  // Written by four reader threads, hence atomic; it is checked once all of them have been joined.
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!done) {
        ReadDataSourceResponse read = Read("test_data", config);
        std::string outcome = Outcome(read);
        // A read may meet either client or none, but nothing in between: without a client it must
        // answer both the error and the untouched configuration. "No client" is right after a
        // "fail" and also before the first configure is done.
        bool whole = outcome == endpoints[0] || outcome == endpoints[1] ||
                     (outcome == "error: No client" && read.state == config);
        if (!whole) ++bad;
      }
    });
  }
  // The configurer is joined first because it sets `done`, which is what ends the readers' loops.
  configurer.join();
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(bad, 0);
}

TEST(HostDiagnosticsTest, TextsNameWhatWasAskedFor) {
  EXPECT_EQ(ResourceTypeNotFound("x\ty").detail,
            "No resource type named \"x\\ty\" was found in the provider.");
  EXPECT_EQ(ResourceTypeNotFound("x").summary, "Resource Type Not Found");
  EXPECT_EQ(EphemeralResourceTypeNotFound("e").summary, "Ephemeral Resource Type Not Found");
  EXPECT_EQ(EphemeralResourceTypeNotFound("e").detail,
            "No ephemeral resource type named \"e\" was found in the provider.");
  EXPECT_EQ(FunctionNotFoundText("f"),
            "Function Not Found: No function named \"f\" was found in the provider.");
  Diagnostic convert = UnableToConvertConfiguration("unexpected end of data");
  EXPECT_EQ(convert.summary, "Unable to Convert Configuration");
  EXPECT_EQ(convert.severity, Severity::kError);
  EXPECT_FALSE(convert.path.has_value());
  const std::string tail = "\n\nUnable to unmarshal DynamicValue: unexpected end of data";
  // Guards the subtraction below: with a detail shorter than the tail the unsigned difference
  // would wrap, and substr would throw.
  ASSERT_GT(convert.detail.size(), tail.size());
  EXPECT_EQ(convert.detail.substr(convert.detail.size() - tail.size()), tail);
  // rfind with position 0 can match only at the start, so a result of 0 means that the detail
  // begins with this text.
  EXPECT_EQ(convert.detail.rfind("An unexpected error was encountered when converting the "
                                 "configuration from the protocol type.",
                                 0),
            0u);
}

}  // namespace
}  // namespace vantle::framework
