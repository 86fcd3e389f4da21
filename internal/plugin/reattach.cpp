#include "internal/plugin/reattach.h"

#include "internal/logging/json_text.h"

namespace vantle::plugin {
namespace {

// `text` between single quotes, each single quote in it written as '\'' (close, escaped quote,
// reopen): a shell reads the result back as exactly `text`.
std::string ShellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

}  // namespace

std::string ReattachValue(std::string_view address, std::string_view socket_path, int64_t pid) {
  std::string json = "{";
  logging::AppendJsonString(json, address);
  json += R"(:{"Protocol":"grpc","ProtocolVersion":6,"Pid":)";
  logging::AppendJsonNumber(json, pid);
  json += R"(,"Test":true,"Addr":{"Network":"unix","String":)";
  logging::AppendJsonString(json, socket_path);
  json += "}}}";
  return json;
}

std::string DebugInstructions(std::string_view reattach_value) {
  return "Provider started in debug mode. To have Terraform use this process instead of starting "
         "its own,\nset this variable in the shell that runs terraform (export it, or put it "
         "before each command):\n\nTF_REATTACH_PROVIDERS=" +
         ShellQuoted(reattach_value) + "\n\nCtrl-C stops the provider.\n";
}

}  // namespace vantle::plugin
