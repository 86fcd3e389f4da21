// What the executable's command line asks for. Terraform starts the provider with its cookie in
// the environment and no meaningful arguments, which are then ignored; a person starting it by
// hand may ask for `-debug` (serve on its own, for a debugger) or `-version`. Flags are read the
// way Go's flag package reads boolean flags, so what works with other providers works here.
// Pure functions apart from ReadInvocation, which reads the environment; safe from any thread.
#pragma once

#include <span>
#include <string_view>

namespace vantle::plugin {

enum class Invocation {
  kPlugin,   // serve Terraform, which refuses to run when Terraform did not start the process
  kDebug,    // serve on its own and print the TF_REATTACH_PROVIDERS value
  kVersion,  // print the version and exit
};

// What `arguments` (the command line without the program name) ask for: `-debug` and `-version`,
// with one dash or two, optionally "=" and a boolean ("true", "0", "F", ...), the last occurrence
// of each counting, `-version` before `-debug`. Anything else, or nothing, is kPlugin.
Invocation ParseCommandLine(std::span<const std::string_view> arguments);

// kPlugin when Terraform's cookie is in the environment, whatever the arguments; otherwise what
// main's `argc` and `argv` ask for.
Invocation ReadInvocation(int argc, const char* const* argv);

}  // namespace vantle::plugin
