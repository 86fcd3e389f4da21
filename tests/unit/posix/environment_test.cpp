/*
 * Checks that FirstSet returns the first non-empty value in the order of the names given, and that
 * ProcessGetenv reads the live process environment and yields an empty string for an unset name.
 */
#include "internal/posix/environment.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace vantle::posix {
namespace {

TEST(FirstSetTest, TakesTheFirstVariableThatIsSetAndNotEmpty) {
  std::map<std::string, std::string> variables = {{"EMPTY", ""}, {"LOWER", "l"}, {"UPPER", "U"}};
  const Getenv getenv = [&](const char* name) {
    auto found = variables.find(name);
    // An unset name reads as empty, so FirstSet cannot tell it from EMPTY and passes over both.
    return found == variables.end() ? std::string() : found->second;
  };
  EXPECT_EQ(FirstSet(getenv, {"UPPER", "LOWER"}), "U");
  EXPECT_EQ(FirstSet(getenv, {"EMPTY", "UNSET", "LOWER"}), "l");
  EXPECT_EQ(FirstSet(getenv, {"EMPTY", "UNSET"}), "");
}

TEST(ProcessGetenvTest, ReadsTheRealEnvironment) {
  ASSERT_EQ(::setenv("VANTLE_POSIX_TEST_VARIABLE", "value", 1), 0);
  EXPECT_EQ(ProcessGetenv("VANTLE_POSIX_TEST_VARIABLE"), "value");
  ASSERT_EQ(::unsetenv("VANTLE_POSIX_TEST_VARIABLE"), 0);
  EXPECT_EQ(ProcessGetenv("VANTLE_POSIX_TEST_VARIABLE"), "");
}

}  // namespace
}  // namespace vantle::posix
