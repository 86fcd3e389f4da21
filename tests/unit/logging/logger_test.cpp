/*
 * Drives the logger end to end by sending its output into a pipe and comparing the lines that come
 * out, then checks provider naming and the fatal exit on their own. The fixture clears the level
 * variables and sets a known provider address before a test runs, because both are process-wide
 * state that decides whether a line is written and which module it names. A test logs first and
 * then drains the pipe, so what one step wrote is gone before the next is checked.
 */
#include "internal/logging/logger.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>

#include "internal/logging/output.h"
#include "internal/logging/provider_name.h"
#include "internal/logging/standard.h"

namespace vantle::logging {
namespace {

// The last name follows from the type part of the address that SetUp installs, so the two must
// change together.
constexpr const char* kLevelVariables[] = {"TF_LOG_SDK", "TF_LOG_SDK_PROTO", "TF_LOG_SDK_FRAMEWORK",
                                           "TF_LOG_PROVIDER_VANTLE"};

// Points the log output at a pipe for one test and reads back what was written.
class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Non-blocking, so that Written() gets an error once the pipe is empty. The test itself holds
    // the write end open, so a blocking read would wait forever instead of seeing end of file.
    ASSERT_EQ(::pipe2(pipe_, O_NONBLOCK | O_CLOEXEC), 0);
    // Redirected before the address is set, since SetProviderAddress may itself write a report to
    // the log output.
    SetOutput(pipe_[1]);
    for (const char* name : kLevelVariables) ::unsetenv(name);
    SetProviderAddress("registry.terraform.io/tools/vantle");
  }
  void TearDown() override {
    // Output goes back to standard error before the pipe is closed, so that later lines do not aim
    // at a closed or reused descriptor.
    SetOutput(STDERR_FILENO);
    for (const char* name : kLevelVariables) ::unsetenv(name);
    ::close(pipe_[0]);
    ::close(pipe_[1]);
  }
  // Drains the pipe, so a second call returns only what was logged since the first.
  std::string Written() {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe_[0], buffer, sizeof buffer)) > 0;) {
      text.append(buffer, static_cast<size_t>(n));
    }
    return text;
  }

  int pipe_[2] = {-1, -1};
};

TEST_F(LoggerTest, LinesCarryCallerModuleAndFields) {
  const Logger logger = Logger(Module::kSdkProto).With({{"tf_rpc", "GetMetadata"}});
  // The expected caller line is that of the Log call, so the two statements must stay next to each
  // other.
  const int line = __LINE__ + 1;
  logger.Log(Level::kDebug, "Received request", {{"count", 3}});
  const std::string written = Written();
  // Keys are expected in sorted order, with the logger's own fields and those of the call merged:
  // "count" comes before "tf_rpc" although With() added "tf_rpc" first. The raw string ends in a
  // line break, so the newline is part of the match.
  EXPECT_TRUE(std::regex_match(
      written,
      std::regex(R"(\{"@caller":"tests/unit/logging/logger_test\.cpp:)" + std::to_string(line) +
                 R"(","@level":"debug","@message":"Received request","@module":"sdk\.proto",)"
                 R"("@timestamp":"[^"]+","count":3,"tf_rpc":"GetMetadata"\}
)"))) << written;
}

TEST_F(LoggerTest, ServerLinesHaveNoCallerOrModuleAndIgnoreLevels) {
  // The trace line is expected even with "off" in all four variables, so the server module follows
  // none of them.
  for (const char* name : kLevelVariables) ::setenv(name, "off", 1);
  Logger(Module::kServer).Log(Level::kTrace, "plugin address");
  const std::string written = Written();
  // rfind at position 0 tests for a prefix. A caller would stand before the level and a module
  // before the timestamp, so this prefix rules out both.
  EXPECT_EQ(written.rfind(R"({"@level":"trace","@message":"plugin address","@timestamp":)", 0), 0u)
      << written;
}

TEST_F(LoggerTest, EachModuleReadsItsVariableAtEveryCall) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> environment;
    Module module;
    Level level;
    bool written;
  };
  // An unknown level name acts like an unset variable: "nonsense" for the framework falls back to
  // the root's "info", so a debug line is dropped. With nothing to fall back to, as for "bogus",
  // even trace is written.
  const Case cases[] = {
      {{}, Module::kSdk, Level::kTrace, true},
      {{}, Module::kProvider, Level::kTrace, true},
      {{{"TF_LOG_SDK", "warn"}}, Module::kSdk, Level::kInfo, false},
      {{{"TF_LOG_SDK", "warn"}}, Module::kSdk, Level::kWarn, true},
      // The protocol layer and the framework fall back to the root's level...
      {{{"TF_LOG_SDK", "error"}}, Module::kSdkProto, Level::kWarn, false},
      {{{"TF_LOG_SDK", "error"}}, Module::kSdkFramework, Level::kError, true},
      // ...unless their own variable names a level.
      {{{"TF_LOG_SDK", "error"}, {"TF_LOG_SDK_PROTO", " TRACE "}},
       Module::kSdkProto,
       Level::kTrace,
       true},
      {{{"TF_LOG_SDK_PROTO", "ERROR"}}, Module::kSdkProto, Level::kWarn, false},
      {{{"TF_LOG_SDK_PROTO", "ERROR"}}, Module::kSdkFramework, Level::kTrace, true},
      {{{"TF_LOG_SDK_FRAMEWORK", "nonsense"}, {"TF_LOG_SDK", "info"}},
       Module::kSdkFramework,
       Level::kDebug,
       false},
      // The provider's logger does not follow the root.
      {{{"TF_LOG_SDK", "off"}}, Module::kProvider, Level::kTrace, true},
      {{{"TF_LOG_PROVIDER_VANTLE", "off"}}, Module::kProvider, Level::kError, false},
      {{{"TF_LOG_PROVIDER_VANTLE", "bogus"}}, Module::kProvider, Level::kTrace, true},
      {{{"TF_LOG_SDK", "off"}}, Module::kSdk, Level::kError, false},
  };
  for (const Case& c : cases) {
    // The rows share one process environment, so what the last row set must go first.
    for (const char* name : kLevelVariables) ::unsetenv(name);
    for (const auto& [name, value] : c.environment) ::setenv(name, value, 1);
    const Logger logger(c.module);
    // Enabled() and Log() are checked separately, so that a disagreement between them shows.
    // Reading the pipe here also leaves it empty for the next row.
    EXPECT_EQ(logger.Enabled(c.level), c.written) << static_cast<int>(c.module);
    logger.Log(c.level, "probe");
    EXPECT_EQ(!Written().empty(), c.written) << static_cast<int>(c.module);
  }
}

TEST_F(LoggerTest, ProviderLoggerIsNamedAfterTheAddressType) {
  // The module keeps the hyphen of the type, while the variable has an underscore in its place.
  // That variable is not in kLevelVariables, so the test has to unset it itself.
  SetProviderAddress("registry.example.com/tools/my-vantle");
  ::setenv("TF_LOG_PROVIDER_MY_VANTLE", "off", 1);
  Logger(Module::kProvider).Log(Level::kError, "hidden");
  EXPECT_EQ(Written(), "");
  ::unsetenv("TF_LOG_PROVIDER_MY_VANTLE");
  // The address is not set again: removing the variable is enough, because the level is looked up
  // anew.
  Logger(Module::kProvider).Log(Level::kError, "shown");
  EXPECT_NE(Written().find(R"("@module":"my-vantle")"), std::string::npos);
}

TEST_F(LoggerTest, UnparsableAddressIsReportedAndLogsUnderProvider) {
  SetProviderAddress("registry.terraform.io/tools/bad_type");
  // The report is a plain dated line and not JSON. Reading it here keeps it apart from the line
  // logged below.
  const std::string report = Written();
  EXPECT_TRUE(std::regex_match(
      report, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \[ERROR\] Error parsing provider name )"
                         R"("registry\.terraform\.io/tools/bad_type": .+
)"))) << report;
  ::setenv("TF_LOG_PROVIDER_VANTLE", "off", 1);
  // The fallback name has no level variable, so "off" in the variable of the usual address does
  // not silence it.
  Logger(Module::kProvider).Log(Level::kTrace, "still written");
  EXPECT_NE(Written().find(R"("@module":"provider")"), std::string::npos);
}

TEST(ProviderNameTest, NamesAndVariables) {
  struct Case {
    const char* address;
    const char* module;
    const char* variable;
    bool valid;
  };
  // Module and variable come from the type alone: "Vantle-Two" gives "vantle-two" and
  // TF_LOG_PROVIDER_VANTLE_TWO. A bad host, namespace or type gives "provider" and an empty
  // variable. A hyphen is refused at the start of the type and when doubled.
  const Case cases[] = {
      {"registry.terraform.io/tools/vantle", "vantle", "TF_LOG_PROVIDER_VANTLE", true},
      {"example.com:8443/tools/Vantle-Two", "vantle-two", "TF_LOG_PROVIDER_VANTLE_TWO", true},
      {"registry.terraform.io/tools/-vantle", "provider", "", false},
      {"registry.terraform.io/tools/van--tle", "provider", "", false},
      {"registry.terraform.io/tools/van.tle", "provider", "", false},
      {"bad_host!/tools/vantle", "provider", "", false},
      {"registry.terraform.io/to ols/vantle", "provider", "", false},
  };
  for (const Case& c : cases) {
    const ProviderLoggerName name = NameProviderLogger(c.address);
    EXPECT_EQ(name.module, c.module) << c.address;
    EXPECT_EQ(name.level_variable, c.variable) << c.address;
    EXPECT_EQ(name.error.empty(), c.valid) << c.address << ": " << name.error;
  }
}

TEST(FatalTest, WritesTheStandardLineAndExitsWithOne) {
  // EXPECT_EXIT runs the call in a child process, so Fatal can end it without ending the tests,
  // and matches the pattern against the child's standard error.
  EXPECT_EXIT(Fatal("unable to validate ServeOpts: Address must be provided"),
              ::testing::ExitedWithCode(1),
              "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} unable to validate "
              "ServeOpts: Address must be provided\n$");
  // A text that ends with a newline gets no second one.
  EXPECT_EXIT(Fatal("done\n"), ::testing::ExitedWithCode(1), " done\n$");
}

}  // namespace
}  // namespace vantle::logging
