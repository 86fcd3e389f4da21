/*
 * Maps the command line to one Invocation, giving kPlugin as soon as an argument is not
 * understood. ReadInvocation looks for the cookie first and leaves the arguments unread when it
 * matches; otherwise it passes them on without the program name.
 */
#include "internal/plugin/command_line.h"

#include <array>
#include <optional>
#include <vector>

#include "internal/plugin/handshake.h"
#include "internal/posix/environment.h"

namespace vantle::plugin {
namespace {

// A boolean as Go's strconv.ParseBool reads it; nullopt for any other text.
std::optional<bool> ParseBool(std::string_view text) {
  constexpr std::array<std::string_view, 6> kFalse = {"0", "f", "F", "FALSE", "false", "False"};
  if (ReadsTrue(text)) return true;
  for (std::string_view word : kFalse) {
    if (text == word) return false;
  }
  return std::nullopt;
}

}  // namespace

Invocation ParseCommandLine(std::span<const std::string_view> arguments) {
  bool debug = false;
  bool version = false;
  for (std::string_view argument : arguments) {
    // This returns at once and drops flags already read: "-version now" gives kPlugin, not
    // kVersion.
    if (!argument.starts_with('-')) return Invocation::kPlugin;
    argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
    const size_t equals = argument.find('=');
    // "--debug=F" splits into the name "debug" and the value text "F". Without "=", `equals` is
    // npos, the name is the whole rest and the flag counts as true.
    const std::string_view name = argument.substr(0, equals);
    const std::optional<bool> value =
        equals == std::string_view::npos ? true : ParseBool(argument.substr(equals + 1));
    if (!value) return Invocation::kPlugin;
    if (name == "debug") {
      debug = *value;
    } else if (name == "version") {
      version = *value;
    } else {
      return Invocation::kPlugin;
    }
  }
  if (version) return Invocation::kVersion;
  return debug ? Invocation::kDebug : Invocation::kPlugin;
}

Invocation ReadInvocation(int argc, const char* const* argv) {
  if (posix::ProcessGetenv(kCookieVariable) == kProviderCookie) return Invocation::kPlugin;
  // With an argc of 0 there is no program name to skip, and the range is empty instead of starting
  // past its end.
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return ParseCommandLine(arguments);
}

}  // namespace vantle::plugin
