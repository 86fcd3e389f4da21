// The whole provider as Terraform uses it: started with mutual TLS, configured, validating,
// reading and opening vantle_secrets blocks (the data source and the ephemeral resource) against a
// fake vantle server, stopped and shut down.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/e2e/launched_provider_test.h"
#include "tests/support/fake_vantle.h"
#include "tests/support/test_server.h"

namespace vantle::testsupport {
namespace {

using namespace std::chrono_literals;
using framework::Type;
using framework::Value;

// These tests run the provider against a server inside the test, then compare the returned state
// or diagnostics with expected values and the server's recorded requests with what should have
// been sent. SetUp() launches the provider, a test starts its server, Configure() points the
// provider at it, and reads or opens follow; a call made before Configure() is there to check the
// refusal. StateOf() and StringMap() build the expected states. In this sample DB_HOST stands in
// both folders with different values, so a merged answer shows which one wins.
constexpr const char* kSampleData = R"({
  "token": "e2e-token",
  "projects": {
    "web app": {
      "prod": {
        "/": {"LOG_LEVEL": "info", "DB_HOST": "db.internal"},
        "/database": {"DB_HOST": "primary.db.internal", "DB_PASSWORD": "s3cr3t with spaces"}
      }
    }
  }
})";

// Returns a FakeVantle of its own to each caller. The check is an EXPECT because the ASSERT macros
// return without a value and do not compile in a function that returns one.
FakeVantle LoadSample() {
  std::string error;
  auto fake = FakeVantle::Load(kSampleData, error);
  EXPECT_TRUE(fake) << error;
  return *fake;
}

// Entries are passed on in the order given; the callers list their keys alphabetically.
Value StringMap(std::vector<std::pair<std::string, std::string>> entries) {
  Value::MapEntries map;
  for (auto& [k, v] : entries) map.emplace_back(k, Value::String(v));
  return Value::Map(Type::String(), std::move(map));
}

// The state a successful read of `block` answers: the block echoed, with `values`.
Value StateOf(const SecretsBlock& block, Value values) {
  // Attributes are matched by position, in the alphabetical order that the schema test checks:
  // environment, folder, include_root, project, values. Three of them are strings, so a swapped
  // pair would still have the right types and only show as a failed comparison.
  return Value::Object(SecretsBlockType(), {block.environment, block.folder, block.include_root,
                                            block.project, std::move(values)});
}

class SecretsFlowTest : public LaunchedProviderTest {
 protected:
  // GoogleTest builds a new fixture for each test, so each gets a provider launched for it and
  // starts unconfigured.
  void SetUp() override { Launch(); }
};

TEST_F(SecretsFlowTest, SchemaConfigureValidateAndRead) {
  FakeVantle fake = LoadSample();
  // The handler holds fake by reference, so fake is declared first and destroyed after the server.
  TestServer server([&](Exchange& e) { fake.Handle(e); });

  tfplugin6::GetProviderSchema::Request schema_request;
  tfplugin6::GetProviderSchema::Response schema;
  grpc::ClientContext schema_context;
  ASSERT_TRUE(driver_->provider().GetProviderSchema(&schema_context, schema_request, &schema).ok());
  // Checked before at(), which needs the key to be present.
  ASSERT_EQ(schema.data_source_schemas().count("vantle_secrets"), 1u);
  const auto& block = schema.data_source_schemas().at("vantle_secrets").block();
  std::vector<std::string> names;
  for (const auto& attribute : block.attributes()) names.push_back(attribute.name());
  // The parentheses keep the commas inside the braces from being taken as separators of macro
  // arguments.
  EXPECT_EQ(names, (std::vector<std::string>{"environment", "folder", "include_root", "project",
                                             "values"}));

  ASSERT_EQ(DescribeDiagnostics(driver_->Configure(server.Url(), "e2e-token")), "");

  SecretsBlock secrets;
  secrets.project = Value::String("web app");
  secrets.folder = Value::String("/database");
  secrets.include_root = Value::Bool(true);
  EXPECT_EQ(DescribeDiagnostics(driver_->Validate(secrets.ToConfig())), "");

  ReadResult read = driver_->Read(secrets.ToConfig());
  ASSERT_TRUE(read.status.ok()) << read.status.error_message();
  ASSERT_EQ(DescribeDiagnostics(read.diagnostics), "");
  ASSERT_TRUE(read.state);
  // With include_root the root folder adds LOG_LEVEL, while DB_HOST is in both and the requested
  // folder wins: "primary.db.internal", not "db.internal". Two keys from each folder with one
  // shared make three.
  EXPECT_EQ(*read.state, StateOf(secrets, StringMap({{"DB_HOST", "primary.db.internal"},
                                                     {"DB_PASSWORD", "s3cr3t with spaces"},
                                                     {"LOG_LEVEL", "info"}})));
  // One request in all: configuring and validating sent none.
  ASSERT_EQ(server.requests().size(), 1u);
  // The names are in sorted order, "/" is escaped as %2F, the space in the project becomes "+" and
  // the true flag is sent as 1. The environment was not set above, so "prod" is the default of
  // SecretsBlock.
  EXPECT_EQ(server.requests()[0].Query(),
            "env=prod&folder=%2Fdatabase&includeRoot=1&project=web+app");
}

TEST_F(SecretsFlowTest, ValidationReportsRequiredAndReadOnlyAttributes) {
  // The data source and the ephemeral resource check their blocks alike.
  for (bool ephemeral : {false, true}) {
    SCOPED_TRACE(ephemeral ? "ephemeral resource" : "data source");
    // Picks the call by kind, so both kinds go through identical checks.
    auto validate = [&](const Value& config) {
      return ephemeral ? driver_->ValidateEphemeral(config) : driver_->Validate(config);
    };
    SecretsBlock missing;
    missing.project = Value::Null(Type::String());
    missing.environment = Value::Null(Type::String());
    auto diagnostics = validate(missing.ToConfig());
    ASSERT_EQ(diagnostics.size(), 2u) << DescribeDiagnostics(diagnostics);
    // Collected in a set, so the test does not depend on which attribute is reported first.
    std::set<std::string> paths;
    for (const auto& d : diagnostics) {
      EXPECT_EQ(d.summary(), "Missing Configuration for Required Attribute");
      // One step means the path names a top-level attribute; it is asserted before step 0 is read.
      ASSERT_EQ(d.attribute().steps_size(), 1);
      paths.insert(d.attribute().steps(0).attribute_name());
    }
    EXPECT_EQ(paths, (std::set<std::string>{"environment", "project"}));

    // Built by hand to give "values" a content. Folder and include_root are null, which is
    // allowed, so the single diagnostic can only be about "values".
    Value with_values =
        Value::Object(SecretsBlockType(),
                      {Value::String("prod"), Value::Null(Type::String()),
                       Value::Null(Type::Bool()), Value::String("p"), StringMap({{"a", "b"}})});
    diagnostics = validate(with_values);
    ASSERT_EQ(diagnostics.size(), 1u) << DescribeDiagnostics(diagnostics);
    EXPECT_EQ(diagnostics[0].summary(), "Invalid Configuration for Read-Only Attribute");
    EXPECT_EQ(diagnostics[0].attribute().steps(0).attribute_name(), "values");
  }
}

TEST_F(SecretsFlowTest, EphemeralSecretsOpenWithTheDataSourcesExchangeAndHoldNothingOpen) {
  FakeVantle fake = LoadSample();
  TestServer server([&](Exchange& e) { fake.Handle(e); });
  SecretsBlock secrets;
  secrets.project = Value::String("web app");
  secrets.folder = Value::String("/database");
  secrets.include_root = Value::Bool(true);

  // Before the provider is configured there is no server to ask.
  OpenResult unconfigured = driver_->Open(secrets.ToConfig());
  ASSERT_EQ(unconfigured.diagnostics.size(), 1u) << DescribeDiagnostics(unconfigured.diagnostics);
  EXPECT_EQ(unconfigured.diagnostics[0].summary(), "Provider not configured");

  ASSERT_EQ(DescribeDiagnostics(driver_->Configure(server.Url(), "e2e-token")), "");
  EXPECT_EQ(DescribeDiagnostics(driver_->ValidateEphemeral(secrets.ToConfig())), "");
  OpenResult opened = driver_->Open(secrets.ToConfig());
  ASSERT_TRUE(opened.status.ok()) << opened.status.error_message();
  ASSERT_EQ(DescribeDiagnostics(opened.diagnostics), "");
  ASSERT_TRUE(opened.result);
  EXPECT_EQ(*opened.result, StateOf(secrets, StringMap({{"DB_HOST", "primary.db.internal"},
                                                        {"DB_PASSWORD", "s3cr3t with spaces"},
                                                        {"LOG_LEVEL", "info"}})));
  // Nothing is left for Terraform to renew, keep or postpone: the secrets are complete in this one
  // answer.
  EXPECT_FALSE(opened.response.has_renew_at());
  EXPECT_FALSE(opened.response.has_private_());
  EXPECT_FALSE(opened.response.has_deferred());
  // The count also covers the open made before configuring and the validation, neither of which
  // reached the server.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].Query(),
            "env=prod&folder=%2Fdatabase&includeRoot=1&project=web+app");
  EXPECT_EQ(server.requests()[0].Header("Authorization"), "Bearer e2e-token");

  // The data source's failures, the same single diagnostic.
  SecretsBlock unknown_project;
  unknown_project.project = Value::String("no such project");
  OpenResult failed = driver_->Open(unknown_project.ToConfig());
  ASSERT_EQ(failed.diagnostics.size(), 1u) << DescribeDiagnostics(failed.diagnostics);
  EXPECT_EQ(failed.diagnostics[0].summary(), "vantle returned an error");
  // Only the status prefix is compared; the text after it is the fake server's.
  EXPECT_EQ(failed.diagnostics[0].detail().rfind("HTTP 404: ", 0), 0u);
  // The same block read as a data source must give the same text. This read is a request of its
  // own and counts in the total below.
  EXPECT_EQ(DescribeDiagnostics(driver_->Read(unknown_project.ToConfig()).diagnostics),
            DescribeDiagnostics(failed.diagnostics));

  EXPECT_EQ(DescribeDiagnostics(driver_->Renew()), "");
  EXPECT_EQ(DescribeDiagnostics(driver_->Close()), "");
  // The successful open, the failed open and the read make three, so Renew() and Close() sent
  // nothing.
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(SecretsFlowTest, EphemeralSecretsWithAValueNotYetKnownAskNothing) {
  // The server would answer with a secret, so a provider that asked in spite of the unknown folder
  // would show both in the result and in the request count.
  TestServer server([](Exchange& e) { e.Respond(200, R"({"secrets":{"k":"v"}})"); });
  ASSERT_EQ(DescribeDiagnostics(driver_->Configure(server.Url(), "t")), "");
  SecretsBlock block;
  block.folder = Value::Unknown(Type::String());
  OpenResult opened = driver_->Open(block.ToConfig());
  ASSERT_EQ(DescribeDiagnostics(opened.diagnostics), "");
  ASSERT_TRUE(opened.result);
  // The map as a whole is unknown, rather than empty or holding unknown elements, and the folder
  // is echoed back still unknown.
  EXPECT_EQ(*opened.result, StateOf(block, Value::Unknown(Type::Map(Type::String()))));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(SecretsFlowTest, ReadWithoutAWorkingConfigurationAsksForOne) {
  TestServer server([](Exchange& e) { e.Respond(200, R"({"secrets":{}})"); });
  SecretsBlock block;
  // Never configured.
  ReadResult read = driver_->Read(block.ToConfig());
  ASSERT_EQ(read.diagnostics.size(), 1u) << DescribeDiagnostics(read.diagnostics);
  EXPECT_EQ(read.diagnostics[0].summary(), "Provider not configured");
  ASSERT_TRUE(read.state);
  // A refused read still returns a state: the configuration unchanged.
  EXPECT_EQ(*read.state, block.ToConfig());

  // Configured, then a configuration that fails: the earlier client is gone.
  ASSERT_EQ(DescribeDiagnostics(driver_->Configure(server.Url(), "t")), "");
  // A read that works shows that a client was in place before the failing configuration; it is the
  // one request counted at the end.
  ASSERT_EQ(DescribeDiagnostics(driver_->Read(block.ToConfig()).diagnostics), "");
  auto failed = driver_->Configure("", std::nullopt);
  // Both problems are reported in one answer, endpoint first. This needs the environment to supply
  // neither value.
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_EQ(failed[0].summary(), "Missing endpoint");
  EXPECT_EQ(failed[1].summary(), "Missing token");
  read = driver_->Read(block.ToConfig());
  ASSERT_EQ(read.diagnostics.size(), 1u);
  EXPECT_EQ(read.diagnostics[0].summary(), "Provider not configured");
  // Still one request, so the refused read did not use the earlier server.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(SecretsFlowTest, FiftyConcurrentReadsAllAnswerTheirOwnBlock) {
  // The server echoes the project back as a secret, so each read can tell its answer apart.
  TestServer server([](Exchange& e) {
    const std::string query = e.request().Query();
    // Skips the 8 characters of "project=" and takes the rest, which works because project is the
    // last parameter. Names such as "p7" hold nothing that gets escaped, so no decoding is needed.
    const std::string project = query.substr(query.find("project=") + 8);
    e.Respond(200, R"({"secrets":{"project":")" + project + R"("}})");
  });
  ASSERT_EQ(DescribeDiagnostics(driver_->Configure(server.Url(), "t")), "");

  constexpr int kReads = 50;
  std::atomic<int> correct{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < kReads; ++i) {
    // i is copied because the loop goes on changing it while the threads run; the other captures
    // outlive the threads, which are joined below.
    readers.emplace_back([&, i] {
      SecretsBlock block;
      block.project = Value::String("p" + std::to_string(i));
      ReadResult read = driver_->Read(block.ToConfig());
      // The state is dereferenced only after the tests before it hold. A read that got another
      // thread's answer differs in its "project" secret and is not counted.
      if (read.diagnostics.empty() && read.state &&
          *read.state == StateOf(block, StringMap({{"project", "p" + std::to_string(i)}}))) {
        ++correct;
      }
    });
  }
  // All threads are joined before the counter is compared, so no read is still under way.
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(correct.load(), kReads);
  EXPECT_EQ(server.requests().size(), static_cast<size_t>(kReads));
}

TEST_F(SecretsFlowTest, StopProviderCancelsAWaitingReadAndLaterReadsWork) {
  std::atomic<bool> slow{true};
  std::atomic<int> waiting{0};
  TestServer server([&](Exchange& e) {
    if (slow) {
      // Counted before the wait, which tells the test that the request has arrived and there is
      // something to cancel.
      ++waiting;
      e.WaitForClientClose(20s);  // answers only after the client gave up
      return;
    }
    e.Respond(200, R"({"secrets":{"k":"v"}})");
  });
  ASSERT_EQ(DescribeDiagnostics(driver_->Configure(server.Url(), "t")), "");

  SecretsBlock block;
  ReadResult cancelled;
  // The read blocks until it is cancelled, so it needs its own thread. The result is written there
  // and looked at only after the join.
  std::thread reader([&] { cancelled = driver_->Read(block.ToConfig()); });
  // Waits at most 500 × 10 ms = 5 s, well inside the 20 s that the handler holds the request.
  for (int i = 0; i < 500 && waiting == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(waiting.load(), 1);
  EXPECT_EQ(driver_->Stop(), "");
  reader.join();

  // Stopping cancels the provider's HTTP request, not the Terraform call, which still returns OK
  // with the failure as a diagnostic.
  ASSERT_TRUE(cancelled.status.ok()) << cancelled.status.error_message();
  ASSERT_EQ(cancelled.diagnostics.size(), 1u) << DescribeDiagnostics(cancelled.diagnostics);
  EXPECT_EQ(cancelled.diagnostics[0].summary(), "vantle request failed");
  // With the block's defaults only env and project are in the query; folder and includeRoot are
  // left out when not set.
  EXPECT_EQ(cancelled.diagnostics[0].detail(),
            "Get \"" + server.Url() + "/api/resolve?env=prod&project=web-app\": context canceled");
  ASSERT_TRUE(cancelled.state);
  EXPECT_EQ(*cancelled.state, block.ToConfig());

  // The handler looks at the flag on each request, so it must change before the next read. That
  // read works without a new Configure(): stopping cancels what is running but keeps the client.
  slow = false;
  ReadResult later = driver_->Read(block.ToConfig());
  ASSERT_EQ(DescribeDiagnostics(later.diagnostics), "");
  EXPECT_EQ(*later.state, StateOf(block, StringMap({{"k", "v"}})));
}

TEST_F(SecretsFlowTest, StopProviderCancelsAWaitingOpen) {
  std::atomic<int> waiting{0};
  TestServer server([&](Exchange& e) {
    // No flag is needed here, since no request follows the cancelled one.
    ++waiting;
    e.WaitForClientClose(20s);
  });
  ASSERT_EQ(DescribeDiagnostics(driver_->Configure(server.Url(), "t")), "");
  OpenResult cancelled;
  std::thread opener([&] { cancelled = driver_->Open(SecretsBlock().ToConfig()); });
  for (int i = 0; i < 500 && waiting == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(waiting.load(), 1);
  // Sent only once the request is known to be waiting; an earlier stop could find nothing to
  // cancel.
  EXPECT_EQ(driver_->Stop(), "");
  opener.join();
  ASSERT_EQ(cancelled.diagnostics.size(), 1u) << DescribeDiagnostics(cancelled.diagnostics);
  EXPECT_EQ(cancelled.diagnostics[0].summary(), "vantle request failed");
  EXPECT_EQ(cancelled.diagnostics[0].detail(),
            "Get \"" + server.Url() + "/api/resolve?env=prod&project=web-app\": context canceled");
}

TEST_F(SecretsFlowTest, ShutdownEndsTheProcessAtOnceAfterALargeRead) {
  // An answer large enough that sending its state to Terraform has to wait for the socket.
  constexpr int kSecrets = 200'000;
  std::string body = R"({"secrets":{)";
  // Entry 0 is "KEY_0":"value-of-a-typical-length-0", and the comma goes before each entry but the
  // first. An entry with a six-digit number takes 48 bytes with its comma, and the whole body
  // comes to a little over 9 MB.
  for (int i = 0; i < kSecrets; ++i) {
    if (i > 0) body += ',';
    body += R"("KEY_)" + std::to_string(i) + R"(":"value-of-a-typical-length-)" +
            std::to_string(i) + '"';
  }
  body += "}}";
  TestServer server([&](Exchange& e) { e.Respond(200, body); });
  ASSERT_EQ(DescribeDiagnostics(driver_->Configure(server.Url(), "t")), "");
  ReadResult read = driver_->Read(SecretsBlock().ToConfig());
  ASSERT_EQ(DescribeDiagnostics(read.diagnostics), "");
  ASSERT_TRUE(read.state);
  ASSERT_NE(read.state->Attribute("values"), nullptr);
  // The full count shows that the large state arrived whole before the shutdown is timed.
  EXPECT_EQ(read.state->Attribute("values")->size(), static_cast<size_t>(kSecrets));

  // Half of the 10 s that gRPC's own teardown may wait for a poller started by that slow send.
  EXPECT_EQ(driver_->Shutdown(5s), 0) << driver_->process().Stderr();
  driver_.reset();  // shut down already
}

}  // namespace
}  // namespace vantle::testsupport
