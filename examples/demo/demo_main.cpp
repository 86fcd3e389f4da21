// vantle-demo: runs the provider the way Terraform runs it against a local fake vantle server and
// prints what Terraform would show. Everything it starts, it stops.
//
//   vantle-demo --provider PATH --server PATH --data FILE [--show-sensitive]
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "internal/text/quote.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terraform_driver.h"

namespace {

using vantle::framework::Value;
using vantle::testsupport::SecretsBlock;

// An empty path means the flag was not given; ParseArgs relies on that to spot a missing one.
struct Options {
  std::string provider, server, data;
  bool show_sensitive = false;
};

// A flag that takes a value matches only when another argument follows it, so a trailing "--data"
// falls through to the last branch and is refused like an unknown flag. The following argument is
// taken as it stands, even if it looks like a flag, and a repeated flag keeps its last value.
std::optional<Options> ParseArgs(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    if (flag == "--show-sensitive") {
      options.show_sensitive = true;
    } else if (i + 1 < argc && flag == "--provider") {
      options.provider = argv[++i];
    } else if (i + 1 < argc && flag == "--server") {
      options.server = argv[++i];
    } else if (i + 1 < argc && flag == "--data") {
      options.data = argv[++i];
    } else {
      return std::nullopt;
    }
  }
  // All three paths are required; one passed as an empty string counts as missing.
  if (options.provider.empty() || options.server.empty() || options.data.empty())
    return std::nullopt;
  return options;
}

// Null and unknown are ruled out first, so truth() and text() are read only from a value that
// holds something. Types other than bool and string, such as maps, come out as "?"; PrintState
// writes the map itself.
std::string Show(const Value& value) {
  if (value.IsNull()) return "null";
  if (value.IsUnknown()) return "(known after apply)";
  if (value.type().IsBool()) return value.truth() ? "true" : "false";
  if (value.type().IsString()) return vantle::text::Quote(value.text());
  return "?";
}

// The state as `terraform state show` prints it; `values` hidden unless asked for.
void PrintState(const std::string& address, const Value& state, bool show_sensitive) {
  std::cout << "# " << address << ":\n"
            << "data \"vantle_secrets\" \"app\" {\n";
  // Names come from the type and values from the state, matched by index, so both lists must have
  // the same order and length.
  const auto& types = state.type().attributes();
  for (size_t i = 0; i < types.size(); ++i) {
    const std::string& name = types[i].first;
    const Value& value = state.attributes()[i];
    // Pads to 13 columns so the equals signs line up: "environment" (11) gets two spaces,
    // "include_root" (12) gets one. A name must not exceed 13 characters, since the unsigned
    // subtraction would wrap to a huge count.
    std::string padded = name + std::string(13 - name.size(), ' ');
    if (name != "values") {
      if (!value.IsNull()) std::cout << "    " << padded << "= " << Show(value) << "\n";
      continue;
    }
    // Values that are not known stay masked even with --show-sensitive, so entries() below is
    // reached only for a known map.
    if (!show_sensitive || !value.IsKnown()) {
      std::cout << "    " << padded << "= (sensitive value)\n";
      continue;
    }
    std::cout << "    " << padded << "= {\n";
    for (const auto& [key, element] : value.entries()) {
      std::cout << "        " << vantle::text::Quote(key) << " = " << Show(element) << "\n";
    }
    std::cout << "    }\n";
  }
  std::cout << "}\n";
}

// Diagnostics framed as Terraform frames them.
void PrintDiagnostics(const std::string& address,
                      const std::vector<tfplugin6::Diagnostic>& diagnostics) {
  for (const auto& d : diagnostics) {
    std::cout << "╷\n│ Error: " << d.summary() << "\n│\n│   with " << address << ",\n│\n│ "
              << d.detail() << "\n╵\n";
  }
}

// Returns the exit status, so main can report and leave in one statement.
int Fail(const std::string& message) {
  std::cerr << "vantle-demo: " << message << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::cout << std::unitbuf;  // keep our lines in order with the fake server's log
  auto options = ParseArgs(argc, argv);
  if (!options) {
    std::cerr
        << "usage: vantle-demo --provider PATH --server PATH --data FILE [--show-sensitive]\n";
    return 2;
  }

  auto server = vantle::testsupport::ChildProcess::Start(
      {options->server, "--data", options->data, "--token", "demo-token"});
  // The first line the server prints is taken as its port. A failed start and ten seconds without
  // a line both end as an empty port, so one check covers them.
  auto port = server ? server->ReadLine(std::chrono::seconds(10)) : std::nullopt;
  if (!port) return Fail("the fake vantle server did not start");
  const std::string endpoint = "http://127.0.0.1:" + *port;
  std::cout << "fake vantle server listening at " << endpoint << "\n\n";

  // Declared before the driver and so destroyed after it: the directory handed to Launch outlasts
  // the driver on every return path.
  vantle::testsupport::TempDir tmp;
  std::string error;
  auto driver =
      vantle::testsupport::TerraformDriver::Launch(tmp.path(), {}, error, options->provider);
  if (!driver) return Fail(error);
  std::cout << "provider started: handshake with mutual TLS, socket "
            << driver->handshake().socket_path() << "\n";

  auto configured = driver->Configure(endpoint, "demo-token");
  if (!configured.empty()) {
    PrintDiagnostics("provider[\"registry.terraform.io/tools/vantle\"]", configured);
    return 1;
  }
  std::cout << "provider configured (endpoint " << endpoint << ")\n\n";

  SecretsBlock block;
  block.folder = Value::String("/database");
  block.include_root = Value::Bool(true);
  const std::string address = "data.vantle_secrets.app";
  if (auto invalid = driver->Validate(block.ToConfig()); !invalid.empty()) {
    PrintDiagnostics(address, invalid);
    return 1;
  }
  std::cout << address << ": Reading...\n";
  auto started = std::chrono::steady_clock::now();
  auto read = driver->Read(block.ToConfig());
  // Counted in microseconds to keep the fraction when divided below: 12345 prints as 12.345ms.
  auto took = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - started);
  // The state is dereferenced below, so a read without diagnostics but also without state must
  // stop here too.
  if (!read.diagnostics.empty() || !read.state) {
    PrintDiagnostics(address, read.diagnostics);
    return 1;
  }
  std::cout << address << ": Read complete after " << took.count() / 1000.0 << "ms\n\n";
  PrintState(address, *read.state, options->show_sensitive);

  // What a user sees when the server refuses: a project the server does not know.
  SecretsBlock unknown;
  // Diagnostics are the expected outcome here, so they are printed without changing the exit
  // status.
  unknown.project = Value::String("no-such-project");
  std::cout << "\n# a block naming a project the server does not have:\n";
  PrintDiagnostics("data.vantle_secrets.missing", driver->Read(unknown.ToConfig()).diagnostics);

  // Copied before Shutdown because the check for a leftover socket needs the path afterwards.
  const std::string socket = driver->handshake().socket_path();
  auto status = driver->Shutdown();
  // Stopped before the checks below, so a failed check returns with both shutdown calls already
  // made.
  server->Stop();
  if (status != 0) return Fail("the provider did not exit with status 0");
  if (access(socket.c_str(), F_OK) == 0) return Fail("the provider left its socket behind");
  std::cout << "\nprovider shut down (exit status 0, socket removed)\n";
  if (!options->show_sensitive) {
    std::cout << "run `make demo DEMO_FLAGS=--show-sensitive` to see the values\n";
  }
  return 0;
}
