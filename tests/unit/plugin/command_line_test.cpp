/*
 * Pins, row by row, how the arguments select plugin, debug or version mode. Version wins when both
 * flags are true, and an argument that is not understood gives kPlugin even after a valid flag, as
 * "-debug" followed by "extra" shows.
 */
#include "internal/plugin/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantle::plugin {
namespace {

TEST(CommandLineTest, ReadsDebugAndVersionAsGoReadsBooleanFlags) {
  struct Case {
    std::vector<std::string_view> arguments;
    Invocation want;
  };
  // A flag takes one or two dashes and an optional "=value", and a false value clears it:
  // "-version=f" with "-debug" leaves only debug set. "-debug=" carries an empty value, which is
  // no boolean.
  const Case cases[] = {
      {{}, Invocation::kPlugin},
      {{"-debug"}, Invocation::kDebug},
      {{"--debug"}, Invocation::kDebug},
      {{"-debug=true"}, Invocation::kDebug},
      {{"--debug=T"}, Invocation::kDebug},
      {{"-debug=1"}, Invocation::kDebug},
      {{"-debug=false"}, Invocation::kPlugin},
      {{"-debug", "-debug=0"}, Invocation::kPlugin},  // the last occurrence counts
      {{"-debug=False", "-debug"}, Invocation::kDebug},
      {{"-version"}, Invocation::kVersion},
      {{"--version"}, Invocation::kVersion},
      {{"-version=TRUE"}, Invocation::kVersion},
      {{"-debug", "--version"}, Invocation::kVersion},
      {{"-version=f", "-debug"}, Invocation::kDebug},
      // Anything else leaves the process to refuse, as it does without arguments.
      {{"-debug=yes"}, Invocation::kPlugin},
      {{"-debug="}, Invocation::kPlugin},
      {{"-Debug"}, Invocation::kPlugin},
      {{"---debug"}, Invocation::kPlugin},
      {{"debug"}, Invocation::kPlugin},
      {{"-"}, Invocation::kPlugin},
      {{"--"}, Invocation::kPlugin},
      {{"--", "-debug"}, Invocation::kPlugin},
      {{"-debug", "extra"}, Invocation::kPlugin},
      {{"-version", "-help"}, Invocation::kPlugin},
      {{"-v"}, Invocation::kPlugin},
      {{""}, Invocation::kPlugin},
  };
  for (const Case& c : cases) {
    std::string shown;
    // Brackets make an empty argument visible in a failure message: {""} shows as " []", while an
    // empty list shows nothing.
    for (std::string_view argument : c.arguments) shown += " [" + std::string(argument) + "]";
    EXPECT_EQ(ParseCommandLine(c.arguments), c.want) << shown;
  }
}

}  // namespace
}  // namespace vantle::plugin
