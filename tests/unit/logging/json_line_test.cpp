/*
 * Checks the exact text FormatJsonLine produces for an Entry: the order of keys, which value wins
 * when a key repeats, and escaping. The fixture pins the time zone and supplies an entry with a
 * fixed time, so expected lines can be spelled out in full. Tests then attach context and fields
 * to that entry.
 */
#include "internal/logging/json_line.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vantle::logging {
namespace {

class JsonLineTest : public ::testing::Test {
 protected:
  // tzset makes the C library take up the new TZ inside the running process; setenv alone need not
  // do so.
  void SetUp() override {
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
  }
  Entry Basic() {
    Entry entry;
    entry.level = Level::kWarn;
    entry.message = "something happened";
    // 1700000000 seconds is 22:13:20 UTC on 2023-11-14, and the 5000 nanoseconds print as .000005,
    // in microseconds.
    entry.time = {1700000000, 5000};
    return entry;
  }
};

TEST_F(JsonLineTest, ServerLineHasNoCallerOrModule) {
  EXPECT_EQ(FormatJsonLine(Basic()), R"({"@level":"warn","@message":"something happened",)"
                                     R"("@timestamp":"2023-11-14T22:13:20.000005Z"})"
                                     "\n");
}

TEST_F(JsonLineTest, EveryKeyIsInByteOrder) {
  const Field context[] = {{"tf_rpc", "ReadDataSource"}, {"Zeta", true}};
  // The first bytes fall on both sides of '@' (0x40): '!' is 0x21, '1' 0x31, 'Z' 0x5A, '_' 0x5F
  // and 'a' 0x61. Context and fields must therefore be merged into one sequence, with the reserved
  // keys in the middle.
  const Field fields[] = {{"address", "/tmp/plugin1"}, {"_under", 1.5}, {"1st", -3}, {"!", ""}};
  Entry entry = Basic();
  entry.module = "sdk.proto";
  entry.caller = "internal/protocol/call_reactor.cpp:31";
  entry.context = context;
  entry.fields = fields;
  EXPECT_EQ(FormatJsonLine(entry),
            R"({"!":"","1st":-3,"@caller":"internal/protocol/call_reactor.cpp:31","@level":"warn",)"
            R"("@message":"something happened","@module":"sdk.proto",)"
            R"("@timestamp":"2023-11-14T22:13:20.000005Z","Zeta":true,"_under":1.5,)"
            R"("address":"/tmp/plugin1","tf_rpc":"ReadDataSource"})"
            "\n");
}

TEST_F(JsonLineTest, LaterFieldWinsAndReservedKeysCannotBeOverwritten) {
  const Field context[] = {{"tf_req_id", "first"}, {"count", 1}};
  // The count of 2 replaces the 1 from context, while both reserved names are dropped and the
  // entry's own values stay.
  const Field fields[] = {{"count", 2}, {"@message", "forged"}, {"@level", "error"}};
  Entry entry = Basic();
  entry.context = context;
  entry.fields = fields;
  EXPECT_EQ(FormatJsonLine(entry),
            R"({"@level":"warn","@message":"something happened",)"
            R"("@timestamp":"2023-11-14T22:13:20.000005Z","count":2,"tf_req_id":"first"})"
            "\n");
}

TEST_F(JsonLineTest, ValuesAreEscapedIntoOneLine) {
  const Field fields[] = {{"detail", "two\nlines \xFF"}};
  Entry entry = Basic();
  entry.message = "say \"hi\"";
  entry.fields = fields;
  const std::string line = FormatJsonLine(entry);
  EXPECT_NE(line.find(R"("@message":"say \"hi\"")"), std::string::npos);
  EXPECT_NE(line.find(R"("detail":"two\nlines \ufffd")"), std::string::npos);
  // The line feed in detail must come out as a backslash and an n, leaving the terminator as the
  // sole raw one.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
}

}  // namespace
}  // namespace vantle::logging
