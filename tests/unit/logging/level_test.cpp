/*
 * Checks that level names parse whatever their case and surrounding blanks, and that the name of a
 * level parses back to that level.
 */
#include "internal/logging/level.h"

#include <gtest/gtest.h>

namespace vantle::logging {
namespace {

TEST(LevelTest, ParsesNamesInAnyCaseWithBlanksAround) {
  struct Case {
    const char* text;
    std::optional<Level> want;
  };
  // Blanks are dropped at the ends only, so "tr ace" is refused, as are the near miss "warning"
  // and the number "1".
  const Case cases[] = {
      {"trace", Level::kTrace}, {"DEBUG", Level::kDebug},  {" Info\t", Level::kInfo},
      {"warn", Level::kWarn},   {"eRRoR", Level::kError},  {"\nOFF \n", Level::kOff},
      {"", std::nullopt},       {"warning", std::nullopt}, {"tr ace", std::nullopt},
      {"1", std::nullopt},      {"\xff", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseLevel(c.text), c.want) << c.text;
}

TEST(LevelTest, NamesReadBack) {
  for (Level level :
       {Level::kTrace, Level::kDebug, Level::kInfo, Level::kWarn, Level::kError, Level::kOff}) {
    EXPECT_EQ(ParseLevel(LevelName(level)), level);
  }
}

}  // namespace
}  // namespace vantle::logging
