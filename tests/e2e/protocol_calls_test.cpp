// Every call of protocol 6.7 against the real binary: what the provider declares (one data source
// and one ephemeral resource, both vantle_secrets), how it is configured from its block and its
// environment, and the not-found answers for what it does not offer.
#include <gtest/gtest.h>

#include <functional>

#include "tests/e2e/launched_provider_test.h"

namespace vantle::testsupport {
namespace {

using namespace std::chrono_literals;

// Each test launches the provider, sends it requests through the generated stub or the helpers of
// driver_, and compares the replies with fixed text, counts and flags. Launch() comes first in
// each test, as driver_ is used right after it. Raw stub calls take a fresh context from
// Context(), while driver_->Configure() and driver_->Read() need none from here. The not-found
// test pushes thirteen stub methods through one generic lambda and a table, so a further method
// costs one row.
class ProtocolCallsTest : public LaunchedProviderTest {
 protected:
  // Returned by pointer because a ClientContext can be neither copied nor moved, and built anew
  // because it serves one call only. In Context().get() the temporary lives to the end of the full
  // expression, so it outlasts the synchronous call.
  std::unique_ptr<grpc::ClientContext> Context() {
    auto context = std::make_unique<grpc::ClientContext>();
    // The deadline is a point in time, counted from here. A provider that hangs gives a status
    // that is not OK after 10 s instead of blocking the test.
    context->set_deadline(std::chrono::system_clock::now() + 10s);
    return context;
  }
};

// The request and response types of a unary stub method, for declaring them generically.
template <class Request, class Response>
std::pair<Request, Response> ArgumentsOf(
    grpc::Status (tfplugin6::Provider::Stub::*)(grpc::ClientContext*, const Request&, Response*));

// Run on both the metadata and the schema reply, so the two cannot differ in what they promise.
// EXPECT lets one run show every missing flag.
void ExpectAllCapabilities(const tfplugin6::ServerCapabilities& capabilities) {
  EXPECT_TRUE(capabilities.get_provider_schema_optional());
  EXPECT_TRUE(capabilities.move_resource_state());
  EXPECT_TRUE(capabilities.plan_destroy());
}

TEST_F(ProtocolCallsTest, MetadataAndSchemaAsTerraformReceivesThem) {
  Launch();
  tfplugin6::GetMetadataCall::Response metadata;
  ASSERT_TRUE(driver_->provider().GetMetadata(Context().get(), {}, &metadata).ok());
  ExpectAllCapabilities(metadata.server_capabilities());
  // The counts that guard an index are asserted, not expected: reading element 0 of an empty
  // repeated field is invalid.
  ASSERT_EQ(metadata.data_sources_size(), 1);
  EXPECT_EQ(metadata.data_sources(0).type_name(), "vantle_secrets");
  EXPECT_EQ(metadata.resources_size(), 0);
  EXPECT_EQ(metadata.functions_size(), 0);
  ASSERT_EQ(metadata.ephemeral_resources_size(), 1);
  EXPECT_EQ(metadata.ephemeral_resources(0).type_name(), "vantle_secrets");
  EXPECT_EQ(metadata.diagnostics_size(), 0);

  tfplugin6::GetProviderSchema::Response schema;
  ASSERT_TRUE(driver_->provider().GetProviderSchema(Context().get(), {}, &schema).ok());
  ExpectAllCapabilities(schema.server_capabilities());
  const auto& provider = schema.provider();
  EXPECT_EQ(provider.version(), 0);
  EXPECT_EQ(provider.block().description(), "Read secrets from a self-hosted vantle server.");
  EXPECT_EQ(provider.block().description_kind(), tfplugin6::MARKDOWN);
  ASSERT_EQ(provider.block().attributes_size(), 2);
  // Read by position, so the order endpoint, token is checked along with the names.
  const auto& endpoint = provider.block().attributes(0);
  const auto& token = provider.block().attributes(1);
  EXPECT_EQ(endpoint.name(), "endpoint");
  EXPECT_EQ(token.name(), "token");
  // Types travel as JSON, so the expected text includes the quotes of the JSON string.
  EXPECT_EQ(endpoint.type(), "\"string\"");
  EXPECT_TRUE(endpoint.optional() && !endpoint.sensitive() && !endpoint.required());
  EXPECT_TRUE(token.optional() && token.sensitive());
  EXPECT_EQ(token.description(), "vantle service token. Falls back to the VANTLE_TOKEN env var.");
  EXPECT_EQ(token.description_kind(), tfplugin6::MARKDOWN);
  EXPECT_FALSE(schema.has_provider_meta());

  const auto& secrets = schema.data_source_schemas().at("vantle_secrets").block();
  EXPECT_EQ(secrets.description(),
            "Resolves the secrets for a vantle project/environment/folder into a map.");
  for (const auto& attribute : secrets.attributes()) {
    SCOPED_TRACE(attribute.name());
    EXPECT_EQ(attribute.description_kind(), tfplugin6::MARKDOWN);
    // Comparing the flag with the name test works both ways: it fails when "values" is not
    // sensitive and when another attribute is.
    EXPECT_EQ(attribute.sensitive(), attribute.name() == "values");
    if (attribute.name() == "values") {
      // The JSON form of a map of strings: an array of the collection kind and the element type.
      EXPECT_EQ(attribute.type(), R"(["map","string"])");
      EXPECT_TRUE(attribute.computed() && !attribute.optional() && !attribute.required());
    }
  }

  // The ephemeral resource of the same name: the data source's attributes, its own block text.
  ASSERT_EQ(schema.ephemeral_resource_schemas_size(), 1);
  const auto& ephemeral = schema.ephemeral_resource_schemas().at("vantle_secrets");
  EXPECT_EQ(ephemeral.version(), 0);
  EXPECT_EQ(ephemeral.block().description_kind(), tfplugin6::MARKDOWN);
  EXPECT_NE(ephemeral.block().description(), secrets.description());
  // Equal sizes are asserted first because the loop below uses one index for both lists.
  ASSERT_EQ(ephemeral.block().attributes_size(), secrets.attributes_size());
  for (int i = 0; i < secrets.attributes_size(); ++i) {
    // Comparing the serialized bytes covers name, type, flags and descriptions at once, and the
    // order too, since both sides are taken at the same index.
    EXPECT_EQ(ephemeral.block().attributes(i).SerializeAsString(),
              secrets.attributes(i).SerializeAsString())
        << secrets.attributes(i).name();
  }
}

TEST_F(ProtocolCallsTest, EnvironmentFillsWhatTheBlockLeavesOut) {
  Launch({{"VANTLE_ENDPOINT", "http://127.0.0.1:1"}, {"VANTLE_TOKEN", "from-env"}});
  // An absent value and an empty one must both fall back to the environment, so neither call may
  // report a missing endpoint or token.
  EXPECT_EQ(DescribeDiagnostics(driver_->Configure(std::nullopt, std::nullopt)), "");
  EXPECT_EQ(DescribeDiagnostics(driver_->Configure("", "")), "");
  // The provider holds a client now: a read reaches the (closed) endpoint from the environment.
  auto read = driver_->Read(SecretsBlock{}.ToConfig());
  ASSERT_EQ(read.diagnostics.size(), 1u);
  EXPECT_EQ(read.diagnostics[0].summary(), "vantle request failed");
  // rfind with position 0 can match only at the start, which makes this a prefix test. The prefix
  // ends at "?", leaving the query and the connection error's wording open, and its host and port
  // show that the endpoint came from the environment.
  EXPECT_EQ(read.diagnostics[0].detail().rfind("Get \"http://127.0.0.1:1/api/resolve?", 0), 0u)
      << read.diagnostics[0].detail();

  tfplugin6::ValidateProviderConfig::Request validate;
  tfplugin6::ValidateProviderConfig::Response validated;
  // 0x80 is the msgpack map with zero entries, so both attributes are absent. Neither is required,
  // and validation has nothing to report.
  validate.mutable_config()->set_msgpack(std::string("\x80", 1));  // an empty block
  ASSERT_TRUE(
      driver_->provider().ValidateProviderConfig(Context().get(), validate, &validated).ok());
  EXPECT_EQ(validated.diagnostics_size(), 0);
}

TEST_F(ProtocolCallsTest, UndecodableConfigurationIsReportedAndServingGoesOn) {
  Launch();
  tfplugin6::ConfigureProvider::Request request;
  // 0x81 opens a map of one entry and 0xa8 a string of 8 bytes; with "endpoint" that makes 1 + 1 +
  // 8 = 10 bytes, and the input ends where the value should start. The literal is split because
  // the "e" would otherwise be read as a further hex digit of \xa8.
  request.mutable_config()->set_msgpack(
      std::string("\x81\xa8"
                  "endpoint",
                  10));  // truncated
  tfplugin6::ConfigureProvider::Response response;
  // The call itself succeeds; the decoding failure travels as a diagnostic in the response.
  ASSERT_TRUE(driver_->provider().ConfigureProvider(Context().get(), request, &response).ok());
  ASSERT_EQ(response.diagnostics_size(), 1);
  EXPECT_EQ(response.diagnostics(0).summary(), "Unable to Convert Configuration");
  EXPECT_NE(response.diagnostics(0).detail().find("Unable to unmarshal DynamicValue: "),
            std::string::npos);
  // The same process accepts a good configuration afterwards, so the bad one did not end it.
  EXPECT_EQ(DescribeDiagnostics(driver_->Configure("http://x", "t")), "");
}

TEST_F(ProtocolCallsTest, WhatTheProviderDoesNotOfferIsNotFound) {
  Launch();
  const std::string name = "vantle_\"odd\"\n";
  const std::string quoted = R"("vantle_\"odd\"\n")";
  const std::string resource = "No resource type named " + quoted + " was found in the provider.";
  const std::string ephemeral =
      "No ephemeral resource type named " + quoted + " was found in the provider.";
  auto& stub = driver_->provider();
  struct Case {
    std::string call;
    // std::function hides the differing request and response types, so calls of different methods
    // fit in one array.
    std::function<std::pair<grpc::Status, std::vector<tfplugin6::Diagnostic>>()> run;
    std::string summary, detail;
  };
  // One call of `method` whose request names `name` through `set_name`.
  auto call = [&](auto method, auto set_name) {
    // method and set_name are copied because they are parameters that are gone when the returned
    // closure runs. The stub and the name are held by reference, as they live until the test ends.
    return [&, method, set_name] {
      // ArgumentsOf has no body and needs none: inside decltype it is never called, only used to
      // deduce both message types from the method pointer.
      typename decltype(ArgumentsOf(method))::first_type request;
      typename decltype(ArgumentsOf(method))::second_type response;
      set_name(request);
      grpc::Status status = (stub.*method)(Context().get(), request, &response);
      return std::make_pair(status,
                            std::vector<tfplugin6::Diagnostic>(response.diagnostics().begin(),
                                                               response.diagnostics().end()));
    };
  };
  auto type_name = [&](auto& request) { request.set_type_name(name); };
  // MoveResourceState carries the wanted type in a field of another name, hence a second setter.
  auto target_type_name = [&](auto& request) { request.set_target_type_name(name); };
  using Stub = tfplugin6::Provider::Stub;
  const std::string data_source =
      "No data source type named " + quoted + " was found in the provider.";
  const Case cases[] = {
      {"ValidateResourceConfig", call(&Stub::ValidateResourceConfig, type_name),
       "Resource Type Not Found", resource},
      {"UpgradeResourceState", call(&Stub::UpgradeResourceState, type_name),
       "Resource Type Not Found", resource},
      {"ReadResource", call(&Stub::ReadResource, type_name), "Resource Type Not Found", resource},
      {"PlanResourceChange", call(&Stub::PlanResourceChange, type_name), "Resource Type Not Found",
       resource},
      {"ApplyResourceChange", call(&Stub::ApplyResourceChange, type_name),
       "Resource Type Not Found", resource},
      {"ImportResourceState", call(&Stub::ImportResourceState, type_name),
       "Resource Type Not Found", resource},
      {"MoveResourceState", call(&Stub::MoveResourceState, target_type_name),
       "Resource Type Not Found", resource},
      {"ValidateEphemeralResourceConfig", call(&Stub::ValidateEphemeralResourceConfig, type_name),
       "Ephemeral Resource Type Not Found", ephemeral},
      {"OpenEphemeralResource", call(&Stub::OpenEphemeralResource, type_name),
       "Ephemeral Resource Type Not Found", ephemeral},
      {"RenewEphemeralResource", call(&Stub::RenewEphemeralResource, type_name),
       "Ephemeral Resource Type Not Found", ephemeral},
      {"CloseEphemeralResource", call(&Stub::CloseEphemeralResource, type_name),
       "Ephemeral Resource Type Not Found", ephemeral},
      {"ValidateDataResourceConfig", call(&Stub::ValidateDataResourceConfig, type_name),
       "Data Source Type Not Found", data_source},
      {"ReadDataSource", call(&Stub::ReadDataSource, type_name), "Data Source Type Not Found",
       data_source},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    auto [status, found] = c.run();
    // An assertion that fails here ends the test, skipping the remaining rows; the trace above
    // names the call.
    ASSERT_TRUE(status.ok()) << status.error_message();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].severity(), tfplugin6::Diagnostic::ERROR);
    EXPECT_EQ(found[0].summary(), c.summary);
    EXPECT_EQ(found[0].detail(), c.detail);
  }

  tfplugin6::GetFunctions::Response functions;
  ASSERT_TRUE(stub.GetFunctions(Context().get(), {}, &functions).ok());
  EXPECT_EQ(functions.functions_size(), 0);
  EXPECT_EQ(functions.diagnostics_size(), 0);

  tfplugin6::CallFunction::Request function_call;
  function_call.set_name("upper");
  tfplugin6::CallFunction::Response called;
  ASSERT_TRUE(stub.CallFunction(Context().get(), function_call, &called).ok());
  // CallFunction answers with an error text in place of diagnostics, so summary and detail arrive
  // joined by ": ".
  EXPECT_EQ(called.error().text(),
            "Function Not Found: No function named \"upper\" was found in the provider.");
}

}  // namespace
}  // namespace vantle::testsupport
