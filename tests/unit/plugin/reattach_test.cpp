/*
 * Checks the reattach value as exact JSON text, and the printed debug instructions by having a
 * real shell read them. The assignment line is picked out of the instructions, run through sh, and
 * the resulting variable is compared with the original value. The quoting is thus judged by the
 * shell itself.
 */
#include "internal/plugin/reattach.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace vantle::plugin {
namespace {

// The line of `text` that begins with `prefix`; empty when there is none.
std::string LineStartingWith(const std::string& text, const std::string& prefix) {
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    // On a last line without a newline, end is npos, and npos - start is still long enough for
    // substr to take the rest.
    const std::string line = text.substr(start, end - start);
    if (line.starts_with(prefix)) return line;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return "";
}

// What TF_REATTACH_PROVIDERS holds once /bin/sh has run `assignment`.
std::string ValueAfterShellRuns(const std::string& assignment) {
  // printf runs in the shell that made the assignment, so no export is needed, and '%s' prints the
  // value unchanged with no newline added.
  const std::string script = assignment + "; printf '%s' \"$TF_REATTACH_PROVIDERS\"";
  FILE* shell = ::popen(script.c_str(), "r");
  if (shell == nullptr) return "(cannot run sh)";
  std::string value;
  char buffer[256];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, shell)) > 0;) value.append(buffer, n);
  ::pclose(shell);
  return value;
}

TEST(ReattachTest, ValueIsTheObjectTerraformReads) {
  EXPECT_EQ(ReattachValue("registry.terraform.io/tools/vantle", "/tmp/plugin123", 4242),
            R"({"registry.terraform.io/tools/vantle":{"Protocol":"grpc","ProtocolVersion":6,)"
            R"("Pid":4242,"Test":true,"Addr":{"Network":"unix","String":"/tmp/plugin123"}}})");
  // A socket directory may hold anything a file name may.
  EXPECT_EQ(ReattachValue("a/b/c", "/t\"m\\p/<x>\n", 1),
            R"({"a/b/c":{"Protocol":"grpc","ProtocolVersion":6,"Pid":1,"Test":true,)"
            R"("Addr":{"Network":"unix","String":"/t\"m\\p/\u003cx\u003e\n"}}})");
}

TEST(ReattachTest, InstructionsHoldALineAShellReadsBackExactly) {
  // A single quote is the one character that cannot stand inside a single-quoted shell word, so
  // these values put it in a path, twice in one path, and three times in a row.
  for (const std::string& value :
       {ReattachValue("a/b/c", "/tmp/plugin1", 7),
        ReattachValue("a/b/c", "/home/o'brien/it's/plugin1", 7), std::string("'''")}) {
    const std::string line = LineStartingWith(DebugInstructions(value), "TF_REATTACH_PROVIDERS=");
    ASSERT_FALSE(line.empty()) << DebugInstructions(value);
    EXPECT_EQ(ValueAfterShellRuns(line), value) << line;
  }
  // A value without single quotes is wrapped in them and otherwise left alone.
  EXPECT_EQ(LineStartingWith(DebugInstructions("{\"x\":1}"), "TF_REATTACH_PROVIDERS="),
            "TF_REATTACH_PROVIDERS='{\"x\":1}'");
}

}  // namespace
}  // namespace vantle::plugin
