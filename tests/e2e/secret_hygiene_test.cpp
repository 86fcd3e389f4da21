// The token and the secrets never leave the provider except where they belong (the request to the
// server, the data source's state, the ephemeral resource's result): not in its log lines, not in
// its forwarded output, not in any diagnostic, whatever fails and however much is logged.
#include <gtest/gtest.h>

#include <thread>

#include "google/protobuf/empty.pb.h"
#include "plugin.grpc.pb.h"
#include "tests/support/base64.h"
#include "tests/support/log_lines.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terraform_driver.h"
#include "tests/support/test_pki.h"
#include "tests/support/test_proxy.h"
#include "tests/support/test_server.h"

namespace vantle::testsupport {
namespace {

using namespace std::chrono_literals;
using framework::Value;

// Every token and secret value below holds this marker; nothing else does.
constexpr const char* kMarker = "LEAKCHECK";
const std::string kToken = "vtk-LEAKCHECK-0f4e2a";
const std::string kEnvironmentToken = "vtk-env-LEAKCHECK-77c1";
const std::string kLineFeedToken = "vtk-lf-LEAKCHECK\nX-Injected: 1";
const std::string kPassword = "s3cr3t LEAKCHECK password";
const std::string kApiKey = "ak_LEAKCHECK_9921";

const std::string kAnswer =
    R"({"secrets":{"password":")" + kPassword + R"(","api_key":")" + kApiKey + R"("}})";

std::string ProjectOf(const HttpRequest& request) {
  const std::string query = request.Query();
  const size_t at = query.find("project=");
  return at == std::string::npos ? "" : query.substr(at + 8);
}

// The request's headers, one "Name: value" line each, as an error page that echoes them shows.
std::string EchoedHeaders(const HttpRequest& request) {
  std::string page;
  for (const auto& [name, value] : request.headers) page += name + ": " + value + "\n";
  return page;
}

// The token broken after its 9th byte by `line_break` and an indent, as a page wrapped there.
std::string Wrapped(const std::string& token, const std::string& line_break) {
  return token.substr(0, 9) + line_break + "  " + token.substr(9);
}

// The token as an echoing page may show it besides its plain text, none of which holds the
// marker whole: base64-encoded alone and within the Authorization value (as a Basic credential
// is), and wrapped across two lines.
std::vector<std::string> EncodedForms(const std::string& token) {
  return {Base64(token), Base64("Bearer " + token), Wrapped(token, "\n")};
}

// Pieces of those forms that hold nothing but the token's own bytes, and the wrapped form as a
// JSON log line writes it: what must not be seen anywhere.
std::vector<std::string> EncodedLeaks(const std::string& token) {
  return {Base64(token).substr(2, 16), Base64("Bearer " + token).substr(12, 12),
          Wrapped(token, "\n"), Wrapped(token, "\\n")};
}

// The answers of the resolve endpoint, chosen by the block's project name.
void Answer(Exchange& e) {
  const std::string project = ProjectOf(e.request());
  if (project == "good") {
    e.Respond(200, kAnswer);
  } else if (project == "unauthorized") {
    e.Respond(401, "invalid token");
  } else if (project == "echo") {
    e.Respond(401, "invalid token in\n" + EchoedHeaders(e.request()));
  } else if (project == "echo-encoded") {
    const std::string token = e.request().Header("Authorization").value_or("").substr(7);
    std::string page = "invalid token, seen as:";
    for (const std::string& form : EncodedForms(token)) page += "\n" + form;
    e.Respond(401, page);
  } else if (project == "trailing") {
    e.Respond(200, kAnswer + " and more");
  } else if (project == "wrong-kind") {
    e.Respond(200, R"({"secrets":{"password":")" + kPassword + R"(","n":1}})");
  } else if (project == "cut") {
    e.Write(ResponseHead(200, {{"Content-Length", "500"}}) + kAnswer.substr(0, 40));
    e.Reset();
  } else if (project == "reset") {
    e.Reset();
  } else if (project == "loop") {
    e.Respond(302, "", {{"Location", e.request().target}});
  } else if (project == "token-redirect") {
    // Names the token in the next URL, as a careless server might; that URL answers as "good".
    const std::string token = e.request().Header("Authorization").value_or("").substr(7);
    e.Respond(302, "", {{"Location", "/api/resolve?echo=" + token + "&env=&project=good"}});
  } else if (project == "slow") {
    e.WaitForClientClose(20s);
  } else {
    e.Respond(404, "unknown project");
  }
}

SecretsBlock BlockFor(const std::string& project) {
  SecretsBlock block;
  block.project = Value::String(project);
  return block;
}

// The state of a good read: the block with both secrets.
Value GoodState() {
  const SecretsBlock block = BlockFor("good");
  Value values = Value::Map(framework::Type::String(), {{"api_key", Value::String(kApiKey)},
                                                        {"password", Value::String(kPassword)}});
  return Value::Object(SecretsBlockType(), {block.environment, block.folder, block.include_root,
                                            block.project, std::move(values)});
}

TEST(SecretHygieneTest, TokenAndSecretsAppearNowhereEvenAtTrace) {
  const TestPki pki = MakeTestPki({"vantle.example"});
  TempDir tmp;
  pki.WriteTo(tmp.path());
  TestServer server(Answer);
  TestServer tls_server(Answer, pki.server);
  TestProxy proxy;
  std::string error;
  auto driver = TerraformDriver::Launch(tmp.path(),
                                        {{"TF_LOG_SDK", "trace"},
                                         {"TF_LOG_SDK_PROTO", "trace"},
                                         {"TF_LOG_SDK_FRAMEWORK", "trace"},
                                         {"TF_LOG_PROVIDER_VANTLE", "trace"},
                                         {"VANTLE_TOKEN", kEnvironmentToken},
                                         {"SSL_CERT_FILE", tmp.File("ca.pem")},
                                         {"HTTPS_PROXY", proxy.Url()}},
                                        error);
  ASSERT_NE(driver, nullptr) << error;

  grpc::ClientContext stdio_context;
  auto stdio = ::plugin::GRPCStdio::NewStub(driver->channel())
                   ->StreamStdio(&stdio_context, google::protobuf::Empty());
  std::string forwarded;
  std::thread forwarder([&] {
    ::plugin::StdioData piece;
    while (stdio->Read(&piece)) forwarded += piece.data();
  });

  std::vector<tfplugin6::Diagnostic> diagnostics;
  // Checks the answer of a read or an open: the summary of its one diagnostic ("" for none).
  const auto check = [&](const std::string& call, const std::string& project,
                         const std::vector<tfplugin6::Diagnostic>& found,
                         const std::optional<Value>& answer, const std::string& summary) {
    SCOPED_TRACE(call + " " + project);
    diagnostics.insert(diagnostics.end(), found.begin(), found.end());
    if (summary.empty()) {
      EXPECT_EQ(DescribeDiagnostics(found), "");
      EXPECT_TRUE(answer && *answer == GoodState());
    } else {
      ASSERT_EQ(found.size(), 1u);
      EXPECT_EQ(found[0].summary(), summary);
    }
  };
  // Runs a read of the data source, then an open of the ephemeral resource, of the same block.
  const auto read = [&](const std::string& project, const std::string& summary) {
    ReadResult result = driver->Read(BlockFor(project).ToConfig());
    check("read", project, result.diagnostics, result.state, summary);
    OpenResult opened = driver->Open(BlockFor(project).ToConfig());
    check("open", project, opened.diagnostics, opened.result, summary);
  };
  const auto configure = [&](const std::string& endpoint, const std::optional<std::string>& token) {
    auto answer = driver->Configure(endpoint, token);
    diagnostics.insert(diagnostics.end(), answer.begin(), answer.end());
    return answer.size();
  };

  read("good", "Provider not configured");
  ASSERT_EQ(configure(server.Url(), kToken), 0u);
  EXPECT_TRUE(driver->Validate(BlockFor("good").ToConfig()).empty());
  EXPECT_TRUE(driver->ValidateEphemeral(BlockFor("good").ToConfig()).empty());
  read("good", "");
  read("unauthorized", "vantle returned an error");
  read("echo", "vantle returned an error");
  // The page is shown as it came, the token starred out where it stood.
  std::string starred = EchoedHeaders(server.requests().back());
  starred.replace(starred.find(kToken), kToken.size(), "***");
  EXPECT_EQ(diagnostics.back().detail(), "HTTP 401: invalid token in\n" + starred);
  EXPECT_NE(starred.find("Authorization: Bearer ***\n"), std::string::npos) << starred;
  read("echo-encoded", "vantle returned an error");
  for (const std::string& leak : EncodedLeaks(kToken)) {
    EXPECT_EQ(diagnostics.back().detail().find(leak), std::string::npos)
        << leak << " in " << diagnostics.back().detail();
  }
  read("trailing", "invalid response");
  read("wrong-kind", "invalid response");
  read("cut", "invalid response");
  read("reset", "vantle request failed");
  read("loop", "vantle request failed");
  ReadResult redirected = driver->Read(BlockFor("token-redirect").ToConfig());
  diagnostics.insert(diagnostics.end(), redirected.diagnostics.begin(),
                     redirected.diagnostics.end());
  EXPECT_EQ(DescribeDiagnostics(redirected.diagnostics), "");
  // The read and then the open of "slow" wait until StopProvider cancels them.
  std::thread stopper([&] {
    for (size_t stopped = 0; stopped < 2; ++stopped) {
      for (;;) {
        const auto requests = server.requests();
        size_t slow = 0;
        for (const HttpRequest& request : requests) slow += ProjectOf(request) == "slow";
        if (slow > stopped) break;
        std::this_thread::sleep_for(5ms);
      }
      EXPECT_EQ(driver->Stop(), "");
    }
  });
  read("slow", "vantle request failed");
  stopper.join();
  const size_t requests_with_token = server.requests().size();

  // Over TLS through a proxy's tunnel, with the token from the environment.
  ASSERT_EQ(configure(tls_server.Url("", "vantle.example"), std::nullopt), 0u);
  read("good", "");
  ASSERT_EQ(tls_server.requests().size(), 2u);
  for (const HttpRequest& request : tls_server.requests()) {
    EXPECT_EQ(request.Header("Authorization"), "Bearer " + kEnvironmentToken);
  }

  // A token that would start a header of its own is refused before anything is sent.
  ASSERT_EQ(configure(server.Url(), kLineFeedToken), 0u);
  read("good", "vantle request failed");
  EXPECT_EQ(server.requests().size(), requests_with_token);
  // An endpoint that does not build, and configurations that fail.
  ASSERT_EQ(configure(server.Url() + "\n", kToken), 0u);
  read("good", "request build failed");
  EXPECT_EQ(configure("", ""), 1u);  // no endpoint; the token comes from the environment

  EXPECT_EQ(driver->Shutdown(), 0);
  forwarder.join();

  // The token really went to the server, and the log really ran at trace.
  for (const HttpRequest& request : server.requests()) {
    EXPECT_EQ(request.Header("Authorization"), "Bearer " + kToken);
  }
  const std::string stderr_text = driver->process().Stderr();
  EXPECT_NE(stderr_text.find(R"("@level":"trace")"), std::string::npos);
  EXPECT_NE(stderr_text.find("Response contains error diagnostic"), std::string::npos);
  EXPECT_GE(diagnostics.size(), 20u);
  // Every kind of the provider's own lines was written too, so their silence below counts.
  const std::vector<LogLine> lines = ParseLogLines(stderr_text);
  for (const char* message : {"Configured vantle provider", "Sending HTTP request",
                              "Following HTTP redirect", "Received HTTP response",
                              "HTTP request failed", "Resolved secrets", "Using CA certificates"}) {
    const std::vector<LogLine> found = LinesWithMessage(lines, message);
    EXPECT_FALSE(found.empty()) << message;
    for (const LogLine& line : found) EXPECT_EQ(line.Get("@module"), "vantle") << line.text;
  }
  // The redirect that named the token, and the request that followed it, show it starred.
  size_t starred_urls = 0;
  for (const LogLine& line : lines) {
    for (const char* key : {"http_location", "http_url"}) {
      starred_urls += line.Get(key).value_or("").find("echo=***&") != std::string::npos;
    }
  }
  EXPECT_EQ(starred_urls, 2u);

  EXPECT_EQ(stderr_text.find(kMarker), std::string::npos) << stderr_text;
  for (const std::string& leak : EncodedLeaks(kToken)) {
    EXPECT_EQ(stderr_text.find(leak), std::string::npos) << leak;
  }
  EXPECT_EQ(forwarded.find(kMarker), std::string::npos) << forwarded;
  const std::string described = DescribeDiagnostics(diagnostics);
  EXPECT_EQ(described.find(kMarker), std::string::npos) << described;
}

}  // namespace
}  // namespace vantle::testsupport
