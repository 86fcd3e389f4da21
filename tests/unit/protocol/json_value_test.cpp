/*
 * Checks DecodeJson against the fixture's block type, then the choice between the two encodings a
 * DynamicValue may carry. Accepted inputs are compared with values built by the fixture's helpers,
 * and refused ones by status code and full message, so the wording and the path in front of it are
 * part of what is pinned. The last test goes through RawValueFromProto and DecodeRawValue instead
 * of calling the JSON decoder directly.
 */
#include "internal/protocol/json_value.h"

#include <gtest/gtest.h>

#include <string>

#include "internal/protocol/dynamic_value.h"
#include "tests/unit/protocol/codec_fixture.h"

namespace vantle::protocol {
namespace {

using namespace testing;  // NOLINT: the fixture's short names

TEST(JsonDecodeTest, DecodesTerraformsEncoding) {
  struct Case {
    std::string json;
    Value want;
  };
  const Case cases[] = {
      {"null", Value::Null(BlockType())},
      {" {} ", Block({})},
      {R"({"endpoint": "https://x/", "flag": false})",
       Block({{"endpoint", Value::String("https://x/")}, {"flag", Value::Bool(false)}})},
      {R"({"endpoint":null,"flag":true})", Block({{"flag", Value::Bool(true)}})},
      {R"({"values":{"a":"1","b":null},"nested":{"a":"z"}})",
       Block(
           {{"values", StringMap({{"a", Value::String("1")}, {"b", Value::Null(Type::String())}})},
            {"nested", Value::Object(NestedType(), {Value::String("z")})}})},
      {"{\"endpoint\":\"q\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\\ud800x\"}",
       Block(
           {{"endpoint", Value::String("q\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBDx")}})},
      // Bytes outside valid UTF-8 read as U+FFFD, as Go's encoding/json reads them.
      {"{\"endpoint\":\"a\xFF\xC3\xA9\"}",
       Block({{"endpoint", Value::String("a\xEF\xBF\xBD\xC3\xA9")}})},
  };
  for (const Case& c : cases) {
    absl::StatusOr<Value> got = DecodeJson(c.json, BlockType());
    // Stops the test on an error, since dereferencing a StatusOr without a value would end the
    // process.
    ASSERT_TRUE(got.ok()) << c.json << ": " << got.status();
    EXPECT_EQ(*got, c.want) << c.json;
  }
}

TEST(JsonDecodeTest, RefusesWhatIsNotOneValueOfTheType) {
  struct Case {
    std::string json;
    std::string want_error;
  };
  // The path names where decoding stood when it failed. Input cut after the finished "x" fails in
  // the outer object and has no prefix, but input cut inside the string is reported under
  // endpoint. Unknown and duplicate names belong to the enclosing object, so a repeated key in the
  // map is reported under values, while a bad element there adds its key, as in values["k"].
  const Case cases[] = {
      {"", "truncated JSON: the input ends inside a value"},
      {R"({"endpoint":"x")", "truncated JSON: the input ends inside a value"},
      {R"({"endpoint":"x)", "endpoint: truncated JSON: the input ends inside a value"},
      {R"({"endpoint":)", "endpoint: truncated JSON: the input ends inside a value"},
      {"{} x", "invalid JSON: data after the value"},
      {"{,}", "invalid JSON: an object key must be a string"},
      {R"({"flag" true})", "invalid JSON: expected ':' after an object key"},
      {R"({"flag":true "endpoint":null})",
       "invalid JSON: expected ',' or '}' after an object member"},
      {"[]", "expected object, got JSON array"},
      {"nope", "invalid JSON: unexpected character \"n\""},
      {R"({"token":"t"})", "unsupported attribute \"token\""},
      {R"({"flag":true,"flag":false})", "duplicate attribute \"flag\""},
      {R"({"flag":"true"})", "flag: expected bool, got JSON string"},
      {R"({"endpoint":1})", "endpoint: expected string, got JSON number"},
      {R"({"values":{"a":"1","a":"2"}})", "values: duplicate map key \"a\""},
      {R"({"values":{"k":{}}})", "values[\"k\"]: expected string, got JSON object"},
      {"{\"endpoint\":\"a\nb\"}", "endpoint: invalid JSON: control character in a string"},
      {R"({"endpoint":"\x"})", "endpoint: invalid JSON: unknown escape in a string"},
      {R"({"endpoint":"\u12g4"})", "endpoint: invalid JSON: bad \\u escape in a string"},
  };
  for (const Case& c : cases) {
    absl::StatusOr<Value> got = DecodeJson(c.json, BlockType());
    // Reading the status is fine even if decoding succeeded, so an input accepted by mistake shows
    // up as a mismatch and the remaining cases still run.
    EXPECT_EQ(got.status().code(), absl::StatusCode::kInvalidArgument) << c.json;
    EXPECT_EQ(got.status().message(), c.want_error) << c.json;
  }
}

TEST(DynamicValueTest, PrefersMsgpackAndNeedsOneForm) {
  tfplugin6::DynamicValue both;
  // 0xc0 is MessagePack nil, while the JSON form would decode to a block that is not null, so
  // IsNull shows which of the two was read.
  both.set_msgpack("\xc0");
  both.set_json("{}");
  absl::StatusOr<Value> got = DecodeRawValue(*RawValueFromProto(true, both), BlockType());
  ASSERT_TRUE(got.ok());
  EXPECT_TRUE(got->IsNull());

  tfplugin6::DynamicValue json_only;
  json_only.set_json("{}");
  EXPECT_EQ(DecodeRawValue(*RawValueFromProto(true, json_only), BlockType()).value(), Block({}));

  // A field that is present but empty yields a raw value, and the failure comes only when it is
  // decoded.
  EXPECT_EQ(DecodeRawValue(*RawValueFromProto(true, {}), BlockType()).status().message(),
            "the value carries neither msgpack nor JSON data");
  // The presence flag decides alone: the message holds JSON, yet no raw value results.
  EXPECT_FALSE(RawValueFromProto(false, json_only).has_value());
}

}  // namespace
}  // namespace vantle::protocol
