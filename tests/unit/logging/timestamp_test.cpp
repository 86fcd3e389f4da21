/*
 * Checks time formatting for fixed epoch values under time zones the test picks. The fixture sets
 * TZ and calls tzset so that the C library takes up the zone, and restores the earlier setting
 * afterwards.
 */
#include "internal/logging/timestamp.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vantle::logging {
namespace {

// Sets the local time zone for one test and puts the old one back.
class ZoneTest : public ::testing::Test {
 protected:
  void SetZone(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  // Read when the fixture is built, before a test can change TZ. An empty optional means TZ was
  // unset, which differs from set but empty.
  std::optional<std::string> saved_ =
      std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
};

TEST_F(ZoneTest, Rfc3339HasMicrosecondsAndTheLocalOffset) {
  const timespec when{1700000000, 123456789};
  struct Case {
    const char* zone;
    const char* want;
  };
  // POSIX zone strings count hours west of UTC, so the sign turns round: "XST-05:30" prints as
  // +05:30 and moves 22:13 to 03:43 the next day.
  const Case cases[] = {
      {"UTC0", "2023-11-14T22:13:20.123456Z"},
      {"XST-05:30", "2023-11-15T03:43:20.123456+05:30"},
      {"XST+08", "2023-11-14T14:13:20.123456-08:00"},
  };
  for (const Case& c : cases) {
    SetZone(c.zone);
    EXPECT_EQ(Rfc3339Micro(when), c.want) << c.zone;
  }
  SetZone("UTC0");
  // 999 nanoseconds are cut to zero; rounding would give .000001.
  EXPECT_EQ(Rfc3339Micro({1700000000, 999}), "2023-11-14T22:13:20.000000Z");
}

TEST_F(ZoneTest, StandardDateTimeIsLocal) {
  SetZone("XST+08");
  EXPECT_EQ(StandardDateTime(1700000000), "2023/11/14 14:13:20");
  SetZone("UTC0");
  EXPECT_EQ(StandardDateTime(946684800), "2000/01/01 00:00:00");
}

}  // namespace
}  // namespace vantle::logging
