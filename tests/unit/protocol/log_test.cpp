/*
 * Checks the JSON log lines that provider calls leave behind: their order, messages, levels and
 * per-call fields. A test starts a CapturedLog, makes calls through the fixture's stub and then
 * searches the captured lines as plain text, since nothing here parses JSON. The capture begins in
 * the test body, after SetUp has pointed the log output at /dev/null, and goes out of scope before
 * TearDown sets it back to stderr. The level variables belong to the whole process, so they are
 * cleared around the tests.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <regex>
#include <string>
#include <vector>

#include "internal/logging/logger.h"
#include "tests/support/captured_log.h"
#include "tests/unit/protocol/provider_service_fixture.h"

namespace vantle::protocol::testing {
namespace {

// The lines of `log` that the protocol layer wrote.
std::vector<std::string> ProtocolLines(const testsupport::CapturedLog& log) {
  std::vector<std::string> lines;
  for (std::string& line : log.Lines()) {
    // The closing quote is part of the search, so a module whose name merely begins with sdk.proto
    // does not match.
    if (line.find(R"("@module":"sdk.proto")") != std::string::npos)
      lines.push_back(std::move(line));
  }
  return lines;
}

// Yields the text up to the first quote after the key, so a message holding an escaped quote would
// come back cut short. A line without the key gives an empty string, because an unmatched group
// converts to one.
std::string Message(const std::string& line) {
  std::smatch match;
  std::regex_search(line, match, std::regex(R"re("@message":"([^"]*)")re"));
  return match[1];
}

// Compares spelling, not meaning: key_value must be written exactly as the logger prints it, with
// its quotes and no blank after the colon.
bool Has(const std::string& line, const std::string& key_value) {
  return line.find(key_value) != std::string::npos;
}

// Checks the transport status alone; error diagnostics in the response still count as an answered
// call. EXPECT is used because ASSERT cannot return from a function that has a result.
tfplugin6::ReadDataSource::Response ReadBlock(tfplugin6::Provider::Stub& stub,
                                              const std::string& type,
                                              tfplugin6::DynamicValue config) {
  grpc::ClientContext context;
  tfplugin6::ReadDataSource::Request req;
  req.set_type_name(type);
  *req.mutable_config() = std::move(config);
  tfplugin6::ReadDataSource::Response resp;
  EXPECT_TRUE(stub.ReadDataSource(&context, req, &resp).ok());
  return resp;
}

// Sends an empty msgpack map (0x80) for a type the provider lacks, which makes the call answer
// with exactly one error diagnostic and no warning.
tfplugin6::ReadDataSource::Response ReadUnknownType(tfplugin6::Provider::Stub& stub) {
  return ReadBlock(stub, "testprov_missing", RawMsgpack("\x80"));
}

class LogTest : public ProviderServiceTest {
 protected:
  // A level inherited from the shell could drop lines that the tests count, so the variables go
  // before the base class builds the service.
  void SetUp() override {
    ::unsetenv("TF_LOG_SDK");
    ::unsetenv("TF_LOG_SDK_PROTO");
    ::unsetenv("TF_LOG_PROVIDER_TESTPROV");
    logging::SetProviderAddress(kProviderAddress);
    ProviderServiceTest::SetUp();
  }
  // The base class shuts the server down first, so no handler is still running when the
  // environment changes.
  void TearDown() override {
    ProviderServiceTest::TearDown();
    ::unsetenv("TF_LOG_SDK_PROTO");
  }
};

TEST_F(LogTest, OneCallWritesItsLinesInOrderWithTheCallsFields) {
  testsupport::CapturedLog log;
  ReadUnknownType(*stub_);
  const std::vector<std::string> lines = ProtocolLines(log);

  std::vector<std::string> messages;
  for (const std::string& line : lines) messages.push_back(Message(line));
  EXPECT_EQ(messages,
            (std::vector<std::string>{"Received request", "Sending request downstream",
                                      "Received downstream response",
                                      "Response contains error diagnostic", "Served request"}));

  std::smatch id;
  // Guards lines[0] below, because the comparison of messages above does not stop the test when it
  // fails.
  ASSERT_FALSE(lines.empty());
  ASSERT_TRUE(std::regex_search(
      lines[0], id,
      std::regex(
          R"re("tf_req_id":"([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})")re")));
  for (const std::string& line : lines) {
    // id holds iterators into lines[0], so lines must stay alive and unchanged for as long as id
    // is read, which is until the end of this test.
    EXPECT_TRUE(Has(line, R"("tf_req_id":")" + id[1].str() + "\"")) << line;
    EXPECT_TRUE(Has(line, R"("tf_rpc":"ReadDataSource")")) << line;
    EXPECT_TRUE(Has(line, R"("tf_data_source_type":"testprov_missing")")) << line;
    EXPECT_TRUE(Has(line, R"("tf_proto_version":"6.7")")) << line;
    EXPECT_TRUE(Has(line, R"("tf_provider_addr":"registry.example.com/tools/testprov")")) << line;
    EXPECT_TRUE(Has(line, R"("@caller":"internal/protocol/)")) << line;
  }
  ASSERT_EQ(lines.size(), 5u);
  // Index 3 is left out because it is the error diagnostic's line, checked separately below.
  for (int i : {0, 1, 2, 4}) EXPECT_TRUE(Has(lines[i], R"("@level":"trace")")) << lines[i];
  EXPECT_TRUE(Has(lines[2], R"("diagnostic_error_count":1)"));
  EXPECT_TRUE(Has(lines[2], R"("diagnostic_warning_count":0)"));
  EXPECT_TRUE(std::regex_search(lines[2], std::regex(R"("tf_req_duration_ms":\d+)")));
  EXPECT_TRUE(Has(lines[3], R"("@level":"error")"));
  EXPECT_TRUE(Has(lines[3], R"("diagnostic_severity":"ERROR")"));
  EXPECT_TRUE(Has(lines[3], R"("diagnostic_summary":"Data Source Type Not Found")"));
  // The search runs over the encoded JSON, so the quotes around the type name appear with their
  // backslashes.
  EXPECT_TRUE(Has(
      lines[3],
      R"("diagnostic_detail":"No data source type named \"testprov_missing\" was found in the provider.")"));
  // Calls about no data source carry no data source type.
  grpc::ClientContext context;
  tfplugin6::GetMetadataCall::Response resp;
  ASSERT_TRUE(stub_->GetMetadata(&context, {}, &resp).ok());
  const std::vector<std::string> all = ProtocolLines(log);
  // The log is read again from its start: five lines of the first call plus four of this one,
  // which has no diagnostic to report. Index 5 is therefore the first line of GetMetadata.
  ASSERT_EQ(all.size(), 9u);
  EXPECT_FALSE(Has(all[5], "tf_data_source_type"));
  EXPECT_TRUE(Has(all[5], R"("tf_rpc":"GetMetadata")"));
  EXPECT_FALSE(Has(all[5], R"("tf_req_id":")" + id[1].str() + "\"")) << "a fresh id per call";
}

TEST_F(LogTest, EphemeralResourceCallsNameTheirType) {
  testsupport::CapturedLog log;
  grpc::ClientContext context;
  tfplugin6::CloseEphemeralResource::Request req;
  req.set_type_name("testprov_echo");
  tfplugin6::CloseEphemeralResource::Response resp;
  ASSERT_TRUE(stub_->CloseEphemeralResource(&context, req, &resp).ok());
  const std::vector<std::string> lines = ProtocolLines(log);
  // A call without error diagnostics writes four lines, one fewer than the failing read above.
  ASSERT_EQ(lines.size(), 4u);
  for (const std::string& line : lines) {
    EXPECT_TRUE(Has(line, R"("tf_rpc":"CloseEphemeralResource")")) << line;
    EXPECT_TRUE(Has(line, R"("tf_ephemeral_resource_type":"testprov_echo")")) << line;
    EXPECT_FALSE(Has(line, "tf_data_source_type")) << line;
  }
}

TEST_F(LogTest, TheProvidersOwnLinesCarryTheCallsFields) {
  testsupport::CapturedLog log;
  ReadBlock(*stub_, "testprov_echo", Dynamic(EchoConfig("a")));

  std::vector<std::string> provider = log.WithMessage("Echoing");
  std::vector<std::string> received = log.WithMessage("Received request");
  ASSERT_EQ(provider.size(), 1u) << log.Text();
  ASSERT_EQ(received.size(), 1u) << log.Text();
  std::smatch id;
  // id[0] is the whole key and value, so the search in the provider's line below compares both at
  // once.
  ASSERT_TRUE(std::regex_search(received[0], id, std::regex(R"re("tf_req_id":"[^"]+")re")));
  EXPECT_TRUE(Has(provider[0], id[0].str())) << provider[0];
  EXPECT_TRUE(Has(provider[0], R"("@level":"debug")")) << provider[0];
  EXPECT_TRUE(Has(provider[0], R"("@module":"testprov")")) << provider[0];
  EXPECT_TRUE(Has(provider[0], R"("tf_rpc":"ReadDataSource")")) << provider[0];
  EXPECT_TRUE(Has(provider[0], R"("tf_data_source_type":"testprov_echo")")) << provider[0];
  EXPECT_TRUE(Has(provider[0], R"("tf_provider_addr":"registry.example.com/tools/testprov")"));
  EXPECT_FALSE(Has(provider[0], "tf_proto_version")) << "the protocol layer's field alone";
}

TEST_F(LogTest, ProtocolLevelErrorLeavesOnlyErrorLines) {
  ::setenv("TF_LOG_SDK_PROTO", "ERROR", 1);
  // The level was set after SetUp had cleared it and before the call is made. Of the five lines
  // this read writes by default, the fourth is the one at error level and so the one that remains.
  testsupport::CapturedLog log;
  ReadUnknownType(*stub_);
  const std::vector<std::string> lines = ProtocolLines(log);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Message(lines[0]), "Response contains error diagnostic");
  EXPECT_TRUE(Has(lines[0], R"("@level":"error")"));
}

}  // namespace
}  // namespace vantle::protocol::testing
