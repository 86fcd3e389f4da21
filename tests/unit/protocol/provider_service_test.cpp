/*
 * Exercises the provider service as a client sees it, through a real gRPC stub over an in-process
 * channel. The small helpers build a request, insist that the call itself succeeds and return the
 * response, so that tests look at diagnostics, states and results. Problems with types, schemas or
 * configurations are expected inside the response, with an OK gRPC status. Configuring stores data
 * in the service that later reads and opens use, so the order of calls within a test matters; the
 * fixture builds a new service for each test, so nothing carries over between them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "internal/framework/host_diagnostics.h"
#include "internal/text/quote.h"
#include "tests/unit/protocol/provider_service_fixture.h"

namespace vantle::protocol::testing {
namespace {

using framework::Type;
using framework::Value;
using Diagnostics = google::protobuf::RepeatedPtrField<tfplugin6::Diagnostic>;

// Keeps the order of the response, so comparing the result checks the order of the attributes
// along with their names.
std::vector<std::string> AttributeNames(const tfplugin6::Schema& schema) {
  std::vector<std::string> names;
  for (const auto& attribute : schema.block().attributes()) names.push_back(attribute.name());
  return names;
}

// Shared by the two calls that announce capabilities, GetMetadata and GetProviderSchema, which
// must agree. Its EXPECTs let the calling test go on after a failure.
void ExpectAllCapabilities(const tfplugin6::ServerCapabilities& capabilities) {
  EXPECT_TRUE(capabilities.get_provider_schema_optional());
  EXPECT_TRUE(capabilities.move_resource_state());
  EXPECT_TRUE(capabilities.plan_destroy());
}

TEST_F(ProviderServiceTest, GetMetadataListsTheDataSourcesAndCapabilities) {
  grpc::ClientContext context;
  tfplugin6::GetMetadataCall::Response resp;
  ASSERT_TRUE(stub_->GetMetadata(&context, {}, &resp).ok());
  ExpectAllCapabilities(resp.server_capabilities());
  // The size checks are ASSERTs because the lines below index into the lists. The order of the two
  // names is part of what is checked.
  ASSERT_EQ(resp.data_sources_size(), 2);
  EXPECT_EQ(resp.data_sources(0).type_name(), "testprov_echo");
  EXPECT_EQ(resp.data_sources(1).type_name(), "testprov_wait");
  EXPECT_EQ(resp.resources_size(), 0);
  EXPECT_EQ(resp.functions_size(), 0);
  ASSERT_EQ(resp.ephemeral_resources_size(), 1);
  // The same name serves as a data source and as an ephemeral resource; the two kinds are looked
  // up separately.
  EXPECT_EQ(resp.ephemeral_resources(0).type_name(), "testprov_echo");
  EXPECT_EQ(resp.diagnostics_size(), 0);
}

TEST_F(ProviderServiceTest, GetProviderSchemaAsTerraformReceivesIt) {
  grpc::ClientContext context;
  tfplugin6::GetProviderSchema::Response resp;
  ASSERT_TRUE(stub_->GetProviderSchema(&context, {}, &resp).ok());
  ExpectAllCapabilities(resp.server_capabilities());
  EXPECT_EQ(resp.diagnostics_size(), 0);
  EXPECT_FALSE(resp.has_provider_meta());
  EXPECT_EQ(resp.resource_schemas_size(), 0);
  EXPECT_EQ(resp.functions_size(), 0);

  const tfplugin6::Schema& provider = resp.provider();
  EXPECT_EQ(provider.version(), 0);
  EXPECT_EQ(provider.block().description(), "A provider for tests.");
  EXPECT_EQ(provider.block().description_kind(), tfplugin6::MARKDOWN);
  // Stops the test if the names differ, since the attributes are then taken by position.
  ASSERT_EQ(AttributeNames(provider), (std::vector<std::string>{"endpoint", "token"}));
  const auto& endpoint = provider.block().attributes(0);
  const auto& token = provider.block().attributes(1);
  // The type is sent as JSON text, so the quotes belong to the value: a string type is "string"
  // with its quotes, and a map of strings is the array ["map","string"].
  EXPECT_EQ(endpoint.type(), "\"string\"");
  EXPECT_TRUE(endpoint.optional());
  EXPECT_FALSE(endpoint.required() || endpoint.computed() || endpoint.sensitive());
  EXPECT_EQ(endpoint.description(), "Base URL.");
  EXPECT_EQ(endpoint.description_kind(), tfplugin6::MARKDOWN);
  EXPECT_TRUE(token.sensitive());
  EXPECT_EQ(token.description_kind(), tfplugin6::MARKDOWN);

  ASSERT_EQ(resp.data_source_schemas_size(), 2);
  // Schemas come in a protobuf map, which has no fixed order, so they are fetched by type name and
  // not by position as in GetMetadata.
  const tfplugin6::Schema& echo = resp.data_source_schemas().at("testprov_echo");
  EXPECT_EQ(echo.block().description(), "Echoes its `name`.");
  ASSERT_EQ(AttributeNames(echo), (std::vector<std::string>{"enabled", "name", "result", "tags"}));
  const auto& enabled = echo.block().attributes(0);
  EXPECT_EQ(enabled.type(), "\"bool\"");
  EXPECT_EQ(enabled.description(), "");
  // An attribute with an empty description is marked PLAIN, whereas the described ones above are
  // marked MARKDOWN.
  EXPECT_EQ(enabled.description_kind(), tfplugin6::PLAIN);
  EXPECT_TRUE(echo.block().attributes(1).required());
  EXPECT_TRUE(echo.block().attributes(2).computed());
  EXPECT_EQ(echo.block().attributes(3).type(), R"(["map","string"])");
  EXPECT_TRUE(echo.block().attributes(3).sensitive());

  ASSERT_EQ(resp.ephemeral_resource_schemas_size(), 1);
  const tfplugin6::Schema& ephemeral = resp.ephemeral_resource_schemas().at("testprov_echo");
  EXPECT_EQ(ephemeral.block().description(), "Echoes its `name`.");
  EXPECT_EQ(ephemeral.block().description_kind(), tfplugin6::MARKDOWN);
  EXPECT_EQ(AttributeNames(ephemeral),
            (std::vector<std::string>{"enabled", "name", "result", "tags"}));
  EXPECT_TRUE(ephemeral.block().attributes(2).computed());
}

// Every call about a resource or ephemeral resource type, and the name it is asked with.
struct NotFoundCase {
  // Used in failure messages, to tell which call of the table went wrong.
  const char* rpc;
  // Chooses between the two wordings of the expected summary and detail.
  bool ephemeral;
  // Hides the differing request and response types behind one signature: it returns the gRPC
  // status and copies the diagnostics out, because the response itself ends with the call.
  std::function<grpc::Status(tfplugin6::Provider::Stub&, const std::string&, Diagnostics*)> call;
};

// Makes a table row for a call whose request has a type_name field. Request and Response are
// spelled out by the caller, while Method is deduced from the stub's member pointer, which the
// lambda copies so that the row does not depend on this function's arguments.
template <class Request, class Response, class Method>
NotFoundCase Case(const char* rpc, bool ephemeral, Method method) {
  return {rpc, ephemeral,
          [method](tfplugin6::Provider::Stub& stub, const std::string& name, Diagnostics* out) {
            grpc::ClientContext context;
            Request req;
            req.set_type_name(name);
            Response resp;
            grpc::Status status = (stub.*method)(&context, req, &resp);
            *out = resp.diagnostics();
            return status;
          }};
}

TEST_F(ProviderServiceTest, ResourceAndEphemeralCallsAnswerNotFoundNamingTheType) {
  namespace pb = tfplugin6;
  using Stub = pb::Provider::Stub;
  // MoveResourceState is written by hand because its request has a source and a target type
  // instead of a single type_name.
  const NotFoundCase cases[] = {
      Case<pb::ValidateResourceConfig::Request, pb::ValidateResourceConfig::Response>(
          "ValidateResourceConfig", false, &Stub::ValidateResourceConfig),
      Case<pb::UpgradeResourceState::Request, pb::UpgradeResourceState::Response>(
          "UpgradeResourceState", false, &Stub::UpgradeResourceState),
      Case<pb::ReadResource::Request, pb::ReadResource::Response>("ReadResource", false,
                                                                  &Stub::ReadResource),
      Case<pb::PlanResourceChange::Request, pb::PlanResourceChange::Response>(
          "PlanResourceChange", false, &Stub::PlanResourceChange),
      Case<pb::ApplyResourceChange::Request, pb::ApplyResourceChange::Response>(
          "ApplyResourceChange", false, &Stub::ApplyResourceChange),
      Case<pb::ImportResourceState::Request, pb::ImportResourceState::Response>(
          "ImportResourceState", false, &Stub::ImportResourceState),
      {"MoveResourceState", false,
       [](Stub& stub, const std::string& name, Diagnostics* out) {
         grpc::ClientContext context;
         pb::MoveResourceState::Request req;
         // Set to something other than the target, so that the expected detail can match only if
         // the error names the target type.
         req.set_source_type_name("other_source_type");
         req.set_target_type_name(name);
         pb::MoveResourceState::Response resp;
         grpc::Status status = stub.MoveResourceState(&context, req, &resp);
         *out = resp.diagnostics();
         return status;
       }},
      Case<pb::ValidateEphemeralResourceConfig::Request,
           pb::ValidateEphemeralResourceConfig::Response>("ValidateEphemeralResourceConfig", true,
                                                          &Stub::ValidateEphemeralResourceConfig),
      Case<pb::OpenEphemeralResource::Request, pb::OpenEphemeralResource::Response>(
          "OpenEphemeralResource", true, &Stub::OpenEphemeralResource),
      Case<pb::RenewEphemeralResource::Request, pb::RenewEphemeralResource::Response>(
          "RenewEphemeralResource", true, &Stub::RenewEphemeralResource),
      Case<pb::CloseEphemeralResource::Request, pb::CloseEphemeralResource::Response>(
          "CloseEphemeralResource", true, &Stub::CloseEphemeralResource),
  };
  // Names as Terraform never sends them but a client might: empty, with quotes and control
  // characters, with bytes that are not UTF-8, and the name of a data source that has no ephemeral
  // resource of that name.
  const std::string names[] = {"", "testprov_wait", "say \"hi\"\n", "bad\xff\xfe", "\xe2\x82"};
  // Eleven calls with five names each make 55 combinations, all on the same server.
  for (const NotFoundCase& c : cases) {
    for (const std::string& name : names) {
      Diagnostics diagnostics;
      grpc::Status status = c.call(*stub_, name, &diagnostics);
      // A type that is not found is an answer, not a transport failure: the status stays OK and
      // the error travels as a diagnostic.
      ASSERT_TRUE(status.ok()) << c.rpc << ": " << status.error_message();
      ASSERT_EQ(diagnostics.size(), 1) << c.rpc;
      const tfplugin6::Diagnostic& d = diagnostics[0];
      EXPECT_EQ(d.severity(), tfplugin6::Diagnostic::ERROR);
      const std::string kind = c.ephemeral ? "ephemeral resource" : "resource";
      EXPECT_EQ(d.summary(),
                c.ephemeral ? "Ephemeral Resource Type Not Found" : "Resource Type Not Found")
          << c.rpc;
      // Quote is applied to the expected name as well, so the check covers how quotes, control
      // characters and invalid bytes are written without repeating the rules here.
      EXPECT_EQ(d.detail(),
                "No " + kind + " type named " + text::Quote(name) + " was found in the provider.")
          << c.rpc;
      // ToValidUtf8 leaving the text unchanged shows that it was valid already, even for names
      // such as the cut-off sequence e2 82.
      EXPECT_EQ(text::ToValidUtf8(d.detail()), d.detail()) << c.rpc;
      // The whole type is missing, so there is no attribute to point to.
      EXPECT_FALSE(d.has_attribute());
    }
  }
}

TEST_F(ProviderServiceTest, FunctionCallsFindNoFunctions) {
  {
    grpc::ClientContext context;
    tfplugin6::GetFunctions::Response resp;
    ASSERT_TRUE(stub_->GetFunctions(&context, {}, &resp).ok());
    EXPECT_EQ(resp.functions_size(), 0);
    EXPECT_EQ(resp.diagnostics_size(), 0);
  }
  // The list holds C strings, and the loop variable makes a std::string of each, which both
  // set_name and Quote then use.
  for (const std::string name : {"upper", "", "q\"\xff"}) {
    grpc::ClientContext context;
    tfplugin6::CallFunction::Request req;
    req.set_name(name);
    tfplugin6::CallFunction::Response resp;
    ASSERT_TRUE(stub_->CallFunction(&context, req, &resp).ok());
    // This response has a single error text in place of diagnostics, so summary and detail arrive
    // joined by a colon and a blank.
    EXPECT_EQ(resp.error().text(), "Function Not Found: No function named " + text::Quote(name) +
                                       " was found in the provider.");
    // The error concerns the function as a whole, so no argument position is given.
    EXPECT_FALSE(resp.error().has_function_argument());
    EXPECT_FALSE(resp.has_result());
  }
}

// Returns the response whatever its diagnostics say; judging them is left to the test. If the call
// itself fails, the failure is recorded here and the test goes on with the response as it is.
tfplugin6::ValidateProviderConfig::Response ValidateProvider(tfplugin6::Provider::Stub& stub,
                                                             tfplugin6::DynamicValue config) {
  grpc::ClientContext context;
  tfplugin6::ValidateProviderConfig::Request req;
  *req.mutable_config() = std::move(config);
  tfplugin6::ValidateProviderConfig::Response resp;
  EXPECT_TRUE(stub.ValidateProviderConfig(&context, req, &resp).ok());
  return resp;
}

// Changes the state of the service: reads and opens made afterwards see what this configuration
// left behind, so its place among the other calls of a test is significant.
tfplugin6::ConfigureProvider::Response Configure(tfplugin6::Provider::Stub& stub,
                                                 tfplugin6::DynamicValue config) {
  grpc::ClientContext context;
  tfplugin6::ConfigureProvider::Request req;
  req.set_terraform_version("1.10.0");
  *req.mutable_config() = std::move(config);
  tfplugin6::ConfigureProvider::Response resp;
  EXPECT_TRUE(stub.ConfigureProvider(&context, req, &resp).ok());
  return resp;
}

// One call about a block of type `type`, as Terraform 1.11 sends it: with the configuration and,
// where the call has them, client capabilities that allow deferral.
template <class Request, class Response>
Response BlockCall(tfplugin6::Provider::Stub& stub,
                   grpc::Status (tfplugin6::Provider::Stub::*method)(grpc::ClientContext*,
                                                                     const Request&, Response*),
                   const std::string& type, tfplugin6::DynamicValue config) {
  // A ClientContext may serve one call only, so a new one is made here each time.
  grpc::ClientContext context;
  Request req;
  req.set_type_name(type);
  *req.mutable_config() = std::move(config);
  // Decided at compile time for each request type. Requests without client capabilities skip the
  // block, which would not compile for them.
  if constexpr (requires { req.mutable_client_capabilities(); }) {
    req.mutable_client_capabilities()->set_deferral_allowed(true);
  }
  Response resp;
  EXPECT_TRUE((stub.*method)(&context, req, &resp).ok());
  return resp;
}

tfplugin6::ReadDataSource::Response Read(tfplugin6::Provider::Stub& stub, const std::string& type,
                                         tfplugin6::DynamicValue config) {
  // Request and Response are deduced from the stub method's signature, so the wrappers need not
  // name them.
  return BlockCall(stub, &tfplugin6::Provider::Stub::ReadDataSource, type, std::move(config));
}

tfplugin6::ValidateDataResourceConfig::Response ValidateDataSource(tfplugin6::Provider::Stub& stub,
                                                                   const std::string& type,
                                                                   tfplugin6::DynamicValue config) {
  return BlockCall(stub, &tfplugin6::Provider::Stub::ValidateDataResourceConfig, type,
                   std::move(config));
}

tfplugin6::OpenEphemeralResource::Response Open(tfplugin6::Provider::Stub& stub,
                                                const std::string& type,
                                                tfplugin6::DynamicValue config) {
  return BlockCall(stub, &tfplugin6::Provider::Stub::OpenEphemeralResource, type,
                   std::move(config));
}

tfplugin6::ValidateEphemeralResourceConfig::Response ValidateEphemeral(
    tfplugin6::Provider::Stub& stub, const std::string& type, tfplugin6::DynamicValue config) {
  return BlockCall(stub, &tfplugin6::Provider::Stub::ValidateEphemeralResourceConfig, type,
                   std::move(config));
}

// The result attribute of an echo state.
std::string EchoResult(const tfplugin6::ReadDataSource::Response& resp) {
  // Needs a response that carries a state. Without one the msgpack bytes are empty, which the
  // decoder refuses, so the test fails here with the decoder's message and gets an empty string
  // back.
  absl::StatusOr<Value> state = DecodeMsgpack(resp.state().msgpack(), EchoType());
  EXPECT_TRUE(state.ok()) << state.status();
  return state.ok() ? state->Attribute("result")->text() : "";
}

TEST_F(ProviderServiceTest, ValidateProviderConfigAcceptsWhatFitsTheSchema) {
  // A null endpoint passes here although configuring with it fails with "Missing endpoint" further
  // down: validation holds the values against the schema, where endpoint is optional. A value that
  // is still unknown passes too.
  const Value configs[] = {
      Value::Null(ProviderType()),
      ProviderConfig(Value::Null(Type::String()), Value::Null(Type::String())),
      ProviderConfig(Value::String("https://x/"), Value::Unknown(Type::String())),
  };
  for (const Value& config : configs) {
    EXPECT_EQ(ValidateProvider(*stub_, Dynamic(config)).diagnostics_size(), 0);
  }
}

TEST_F(ProviderServiceTest, UndecodableConfigurationsAreReportedAndChangeNothing) {
  // Gives the service known data first, so that the read after the loop can tell whether a failed
  // configure touched it.
  ASSERT_EQ(Configure(*stub_, Dynamic(ProviderConfig(Value::String("https://x"),
                                                     Value::Null(Type::String()))))
                .diagnostics_size(),
            0);
  struct Case {
    std::string bytes;
    std::string decoder_error;
  };
  // Traced for the second row: 0x81 opens a map of one entry, 0xa8 announces eight bytes,
  // "endpoint" supplies them, and the input ends where the value should begin. The literals are
  // split after the length byte because a hex escape takes in every hex digit that follows, and
  // the e of endpoint is one.
  const Case cases[] = {
      {"\xc1", "invalid msgpack: a byte that starts no msgpack value"},
      {"\x81\xa8"
       "endpoint",
       "truncated msgpack: the input ends inside a value"},
      {"\xc0\xc0", "invalid msgpack: 1 trailing bytes after the value"},
      {"\x81\xa5"
       "other\xc0",
       "unsupported attribute \"other\""},
      {"\x81\xa8"
       "endpoint\xc3",
       "endpoint: expected string, got msgpack bool"},
  };
  // Compares against the diagnostic that the framework builds from the same decoder text, then
  // pins the ending literally. The ASSERT leaves the lambda alone, not the test, so the remaining
  // cases still run.
  auto expect_conversion_error = [&](const Diagnostics& diagnostics, const Case& c) {
    const framework::Diagnostic want = framework::UnableToConvertConfiguration(c.decoder_error);
    ASSERT_EQ(diagnostics.size(), 1);
    EXPECT_EQ(diagnostics[0].summary(), want.summary);
    EXPECT_EQ(diagnostics[0].detail(), want.detail);
    EXPECT_TRUE(want.detail.ends_with("Unable to unmarshal DynamicValue: " + c.decoder_error));
  };
  // Both calls decode the provider block, so the same bytes must give the same diagnostic from
  // each.
  for (const Case& c : cases) {
    expect_conversion_error(ValidateProvider(*stub_, RawMsgpack(c.bytes)).diagnostics(), c);
    expect_conversion_error(Configure(*stub_, RawMsgpack(c.bytes)).diagnostics(), c);
  }
  // The configure that failed to decode left the provider data as it was.
  EXPECT_EQ(EchoResult(Read(*stub_, "testprov_echo", Dynamic(EchoConfig("a")))), "https://x/a");

  // token is an attribute of the provider block but not of the echo block, so the refusal also
  // shows that the bytes are decoded by the type of the block being asked about. The value, 0xa0,
  // is an empty string.
  const Case wrong_block = {
      "\x81\xa5"
      "token\xa0",
      "unsupported attribute \"token\""};
  expect_conversion_error(
      ValidateDataSource(*stub_, "testprov_echo", RawMsgpack(wrong_block.bytes)).diagnostics(),
      wrong_block);
  tfplugin6::ReadDataSource::Response read =
      Read(*stub_, "testprov_echo", RawMsgpack(wrong_block.bytes));
  expect_conversion_error(read.diagnostics(), wrong_block);
  // A read whose configuration cannot be decoded sends no state, not even a null one; the open
  // below leaves out its result in the same way.
  EXPECT_FALSE(read.has_state());
  expect_conversion_error(
      ValidateEphemeral(*stub_, "testprov_echo", RawMsgpack(wrong_block.bytes)).diagnostics(),
      wrong_block);
  tfplugin6::OpenEphemeralResource::Response opened =
      Open(*stub_, "testprov_echo", RawMsgpack(wrong_block.bytes));
  expect_conversion_error(opened.diagnostics(), wrong_block);
  EXPECT_FALSE(opened.has_result());
}

TEST_F(ProviderServiceTest, ConfigureHandsItsDataToLaterReads) {
  EXPECT_EQ(EchoResult(Read(*stub_, "testprov_echo", Dynamic(EchoConfig("a")))), "unconfigured/a");

  ASSERT_EQ(Configure(*stub_, Dynamic(ProviderConfig(Value::String("https://x"),
                                                     Value::Unknown(Type::String()))))
                .diagnostics_size(),
            0);
  tfplugin6::ReadDataSource::Response read =
      Read(*stub_, "testprov_echo", Dynamic(EchoConfig("a")));
  EXPECT_EQ(read.diagnostics_size(), 0);
  EXPECT_EQ(EchoResult(read), "https://x/a");

  // A configure that fails leaves data sources with nothing.
  tfplugin6::ConfigureProvider::Response failed = Configure(
      *stub_, Dynamic(ProviderConfig(Value::Null(Type::String()), Value::Null(Type::String()))));
  ASSERT_EQ(failed.diagnostics_size(), 1);
  EXPECT_EQ(failed.diagnostics(0).summary(), "Missing endpoint");
  // Back to the prefix from before the first configure, so the earlier endpoint is gone. This
  // differs from a configuration that fails to decode, which leaves the earlier data in place.
  EXPECT_EQ(EchoResult(Read(*stub_, "testprov_echo", Dynamic(EchoConfig("b")))), "unconfigured/b");
}

TEST_F(ProviderServiceTest, DataSourceCallsCheckTheTypeAndTheSchema) {
  // EchoConfig turns an empty name into null, and name is the required attribute of the block.
  tfplugin6::ValidateDataResourceConfig::Response missing =
      ValidateDataSource(*stub_, "testprov_echo", Dynamic(EchoConfig("")));
  ASSERT_EQ(missing.diagnostics_size(), 1);
  EXPECT_EQ(missing.diagnostics(0).summary(), "Missing Configuration for Required Attribute");
  ASSERT_EQ(missing.diagnostics(0).attribute().steps_size(), 1);
  // The path has a single step, the attribute itself, since name sits at the top level of the
  // block.
  EXPECT_EQ(missing.diagnostics(0).attribute().steps(0).attribute_name(), "name");

  EXPECT_EQ(
      ValidateDataSource(*stub_, "testprov_echo", Dynamic(EchoConfig("a"))).diagnostics_size(), 0);

  for (const std::string type : {"testprov_nothing", "bad\xff"}) {
    // The configuration is a valid echo block, so the type name is the one thing wrong with the
    // call.
    tfplugin6::ReadDataSource::Response read = Read(*stub_, type, Dynamic(EchoConfig("a")));
    ASSERT_EQ(read.diagnostics_size(), 1);
    EXPECT_EQ(read.diagnostics(0).summary(), "Data Source Type Not Found");
    EXPECT_EQ(read.diagnostics(0).detail(),
              "No data source type named " + text::Quote(type) + " was found in the provider.");
    EXPECT_FALSE(read.has_state());
  }
}

// The result of an open, decoded as an echo block.
Value EchoResultOf(const tfplugin6::OpenEphemeralResource::Response& resp) {
  // Returns the whole block, not just its result attribute, so that a test can compare the other
  // attributes as well. A decoding failure is recorded and yields a default Value, as
  // dereferencing the failed status would abort.
  absl::StatusOr<Value> result = DecodeMsgpack(resp.result().msgpack(), EchoType());
  EXPECT_TRUE(result.ok()) << result.status();
  return result.value_or(Value());
}

TEST_F(ProviderServiceTest, EphemeralResourceCallsValidateOpenRenewAndClose) {
  // Validation comes before the configure on purpose of order here: it needs no provider data,
  // whereas the open below does.
  tfplugin6::ValidateEphemeralResourceConfig::Response missing =
      ValidateEphemeral(*stub_, "testprov_echo", Dynamic(EchoConfig("")));
  ASSERT_EQ(missing.diagnostics_size(), 1);
  EXPECT_EQ(missing.diagnostics(0).summary(), "Missing Configuration for Required Attribute");
  ASSERT_EQ(missing.diagnostics(0).attribute().steps_size(), 1);
  EXPECT_EQ(missing.diagnostics(0).attribute().steps(0).attribute_name(), "name");
  EXPECT_EQ(ValidateEphemeral(*stub_, "testprov_echo", Dynamic(EchoConfig("a"))).diagnostics_size(),
            0);

  ASSERT_EQ(Configure(*stub_, Dynamic(ProviderConfig(Value::String("https://x"),
                                                     Value::Null(Type::String()))))
                .diagnostics_size(),
            0);
  tfplugin6::OpenEphemeralResource::Response opened =
      Open(*stub_, "testprov_echo", Dynamic(EchoConfig("a")));
  EXPECT_EQ(opened.diagnostics_size(), 0);
  // Stops the test before the result is decoded, since an absent one would show up as a less
  // telling decoder error.
  ASSERT_TRUE(opened.has_result());
  EXPECT_EQ(EchoResultOf(opened).Attribute("result")->text(), "https://x/a");
  // Nothing is held open, and nothing is deferred even where Terraform would allow it.
  EXPECT_FALSE(opened.has_renew_at());
  EXPECT_FALSE(opened.has_private_());
  EXPECT_FALSE(opened.has_deferred());

  // Not yet known: nothing is opened, and the result stands in with what the echo would compute
  // unknown.
  Value unknown_name = Value::Object(
      EchoType(), {Value::Null(Type::Bool()), Value::Unknown(Type::String()),
                   Value::Null(Type::String()), Value::Null(Type::Map(Type::String()))});
  tfplugin6::OpenEphemeralResource::Response unopened =
      Open(*stub_, "testprov_echo", Dynamic(unknown_name));
  EXPECT_EQ(unopened.diagnostics_size(), 0);
  // name stays unknown, and result, sent as null, comes back unknown because it depends on name.
  // The other two stay null, so unknown does not spread to the whole block.
  EXPECT_EQ(EchoResultOf(unopened),
            Value::Object(EchoType(), {Value::Null(Type::Bool()), Value::Unknown(Type::String()),
                                       Value::Unknown(Type::String()),
                                       Value::Null(Type::Map(Type::String()))}));

  {
    grpc::ClientContext context;
    tfplugin6::RenewEphemeralResource::Request req;
    // The type name is all that is sent: opening returned no private data that would have to be
    // passed back.
    req.set_type_name("testprov_echo");
    tfplugin6::RenewEphemeralResource::Response resp;
    ASSERT_TRUE(stub_->RenewEphemeralResource(&context, req, &resp).ok());
    EXPECT_EQ(resp.diagnostics_size(), 0);
    EXPECT_FALSE(resp.has_renew_at());
    EXPECT_FALSE(resp.has_private_());
  }
  {
    grpc::ClientContext context;
    tfplugin6::CloseEphemeralResource::Request req;
    req.set_type_name("testprov_echo");
    tfplugin6::CloseEphemeralResource::Response resp;
    // Succeeds without reference to an earlier open, as there is nothing to release.
    ASSERT_TRUE(stub_->CloseEphemeralResource(&context, req, &resp).ok());
    EXPECT_EQ(resp.diagnostics_size(), 0);
  }
}

TEST_F(ProviderServiceTest, DiagnosticTextsLeaveAsValidUtf8) {
  // The summary of a conversion error quotes nothing, but its detail carries the decoder's text,
  // which quotes the offending attribute name byte for byte.
  tfplugin6::ValidateProviderConfig::Response resp = ValidateProvider(*stub_, RawMsgpack("\x81\xa3"
                                                                                         "a\xff"
                                                                                         "b\xc0"));
  // In the bytes above, 0xa3 announces a three-byte name, a, 0xff and b, and 0xc0 is its nil
  // value. The literal is split before b because b is a hex digit and would join the escape.
  ASSERT_EQ(resp.diagnostics_size(), 1);
  const std::string& detail = resp.diagnostics(0).detail();
  // The expected text holds a backslash, an x and two letters f in place of the raw byte, which is
  // what keeps the detail valid UTF-8.
  EXPECT_TRUE(detail.ends_with("unsupported attribute \"a\\xffb\"")) << detail;
  EXPECT_EQ(text::ToValidUtf8(detail), detail);
}

TEST_F(ProviderServiceTest, ManyConcurrentCallsEachGetTheirOwnAnswer) {
  // Done before any thread starts, so that the reads all find the endpoint in place.
  ASSERT_EQ(Configure(*stub_, Dynamic(ProviderConfig(Value::String("https://x"),
                                                     Value::Null(Type::String()))))
                .diagnostics_size(),
            0);
  // A multiple of three, giving 16 calls of each kind.
  constexpr int kCalls = 48;
  // Sized in advance so that each thread writes an element of its own: no lock is needed, and the
  // vector does not reallocate while threads are running.
  std::vector<std::string> results(kCalls);
  std::vector<std::thread> threads;
  for (int i = 0; i < kCalls; ++i) {
    // i is captured by value because the loop changes it while threads start. The rest is captured
    // by reference, which holds as long as the threads are joined before this scope ends.
    threads.emplace_back([&, i] {
      const std::string name = "n" + std::to_string(i);
      switch (i % 3) {
        case 0:
          results[i] = EchoResult(Read(*stub_, "testprov_echo", Dynamic(EchoConfig(name))));
          break;
        case 1:
          // The null name yields one diagnostic, hence "1" in the check below.
          results[i] =
              std::to_string(ValidateDataSource(*stub_, "testprov_echo", Dynamic(EchoConfig("")))
                                 .diagnostics_size());
          break;
        default: {
          grpc::ClientContext context;
          tfplugin6::GetProviderSchema::Response resp;
          // The status is not looked at here: a failed call leaves the response empty, and its
          // size of 0 does not match the "2" expected below.
          stub_->GetProviderSchema(&context, {}, &resp);
          results[i] = std::to_string(resp.data_source_schemas_size());
        }
      }
    });
  }
  // The results may be read only after the joins, which also make the threads' writes visible
  // here.
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < kCalls; ++i) {
    const std::string want = i % 3 == 0   ? "https://x/n" + std::to_string(i)
                             : i % 3 == 1 ? "1"
                                          : "2";
    EXPECT_EQ(results[i], want) << i;
  }
}

}  // namespace
}  // namespace vantle::protocol::testing
