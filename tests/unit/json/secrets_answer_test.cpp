/*
 * Feeds JSON bodies to DecodeSecretsAnswer and DecodeSecretViews and compares the map, or the
 * exact error text, with expectations written out by hand. Bodies that must decode go through
 * MustDecode, which records a failure itself and hands back the optional map; tables of failing
 * bodies go through ErrorText and HasMap, so both the wording and the absence of a map are
 * checked. Long or deeply nested bodies are built in loops or with Repeat. The tests of
 * DecodeSecretViews also check where the returned views point, so there the body has to outlive
 * the result. No state is shared between tests, so their order does not matter.
 */
#include "internal/json/secrets_answer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vantle::json {
namespace {

// A count of zero or less gives an empty string. Nesting tests use this to build runs of brackets
// whose length is the depth under test.
std::string Repeat(std::string_view part, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += part;
  return out;
}

using Decoded = absl::StatusOr<std::optional<SecretEntries>>;

// The decoded map of a body that must decode; nullopt when it is absent.
std::optional<SecretEntries> MustDecode(std::string_view body) {
  // The expectation is non-fatal because a fatal ASSERT cannot be used in a function that returns
  // a value. A failed decoding therefore also returns nullopt, but the test has already been
  // marked as failed, so it cannot pass as an absent map. substr stops at the end of a shorter
  // body and keeps a huge one out of the log.
  Decoded result = DecodeSecretsAnswer(body);
  EXPECT_TRUE(result.ok()) << body.substr(0, 80) << ": " << result.status();
  return result.ok() ? *std::move(result) : std::nullopt;
}

// The error text of a decoding, "" when it succeeded; every error is an InvalidArgument status.
std::string ErrorText(const Decoded& result) {
  // The early return matters: only a failed result has an error message to read. Checking the code
  // here lets the tables list nothing but the message.
  if (result.ok()) return "";
  EXPECT_EQ(result.status().code(), absl::StatusCode::kInvalidArgument);
  return std::string(result.status().message());
}

// Whether a decoding gave a map.
bool HasMap(const Decoded& result) { return result.ok() && result->has_value(); }

// Three outcomes must stay apart: no map (nullopt), a map without entries, and a map with entries.
// A null in place of the map gives nullopt, while a null as one entry's value keeps the name with
// an empty text. A "secrets" nested in another member does not count.
TEST(DecodeSecretsAnswerTest, MapStates) {
  struct Case {
    std::string body;
    std::optional<SecretEntries> want;
  };
  const Case cases[] = {
      {R"({"secrets":{"DB_USER":"admin","DB_PASS":"s3cret"}})",
       SecretEntries{{"DB_USER", "admin"}, {"DB_PASS", "s3cret"}}},
      {"null", std::nullopt},
      {" \t\r\n null \n", std::nullopt},
      {"{}", std::nullopt},
      {R"({"other":{"secrets":{"a":"1"}}})", std::nullopt},
      {R"({"secrets":null})", std::nullopt},
      {R"({"secrets":{}})", SecretEntries{}},
      {R"({"secrets":{"a":null}})", SecretEntries{{"a", ""}}},
      {" { \"secrets\" : { \"a\" : \"1\" ,\n\t\"b\" : null } } ",
       SecretEntries{{"a", "1"}, {"b", ""}}},
      // Every other member is skipped, whatever it holds.
      {R"({"meta":{"x":[1,-2.5e+3,{"y":null}],"z":"\u00e9\n"},"secrets":{"k":"v"},"t":true,)"
       R"("f":false,"n":0,"s":"x"})",
       SecretEntries{{"k", "v"}}},
  };
  // Comparing optionals keeps the states apart: nullopt is unequal to an optional that holds an
  // empty SecretEntries.
  for (const auto& c : cases) EXPECT_EQ(MustDecode(c.body), c.want) << c.body;
}

TEST(DecodeSecretsAnswerTest, MemberNameIgnoresCase) {
  // The last name is split into two literals because a hex escape in C++ takes every hex digit
  // that follows; unsplit, the "ec" of "ecrets" would be read as part of \xBF.
  const std::string names[] = {"secrets",
                               "Secrets",
                               "SECRETS",
                               "sEcReTs",
                               R"(\u0073ecrets)",
                               "\xC5\xBF"
                               "ecrets"};  // U+017F folds to s
  for (const auto& name : names) {
    std::string body = "{\"" + name + R"(":{"a":"1"}})";
    EXPECT_EQ(MustDecode(body), (SecretEntries{{"a", "1"}})) << name;
  }
  // Near misses: one letter short, one too many, a trailing space, a leading underscore and an
  // accented letter. They count as unknown members, so the result is an absent map and not an
  // error.
  for (const auto& name : {"secret", "secretss", "secrets ", "_secrets",
                           "s\xC3\xA9"
                           "crets"}) {
    // The names here are plain char pointers, so the first operand has to be a std::string for +
    // to join them.
    std::string body = std::string("{\"") + name + R"(":{"a":"1"}})";
    EXPECT_EQ(MustDecode(body), std::nullopt) << name;
  }
}

TEST(DecodeSecretsAnswerTest, RepeatedNamesAndMembers) {
  struct Case {
    std::string body;
    std::optional<SecretEntries> want;
  };
  const Case cases[] = {
      // A later value replaces the earlier one in its place.
      {R"({"secrets":{"a":"1","b":"2","a":"3"}})", SecretEntries{{"a", "3"}, {"b", "2"}}},
      {R"({"secrets":{"a\u0062":"1","ab":"2"}})", SecretEntries{{"ab", "2"}}},
      // A repeated member merges, later values winning.
      {R"({"secrets":{"a":"1","b":"2"},"Secrets":{"b":"3","c":"4"}})",
       SecretEntries{{"a", "1"}, {"b", "3"}, {"c", "4"}}},
      {R"({"secrets":{"a":"1"},"x":0,"SECRETS":{}})", SecretEntries{{"a", "1"}}},
      // A later null makes the map absent; a later object then starts afresh.
      {R"({"secrets":{"a":"1"},"secrets":null})", std::nullopt},
      {R"({"secrets":{"a":"1"},"secrets":null,"secrets":{"b":"2"}})", SecretEntries{{"b", "2"}}},
      {R"({"secrets":null,"secrets":{}})", SecretEntries{}},
  };
  for (const auto& c : cases) EXPECT_EQ(MustDecode(c.body), c.want) << c.body;
}

// Writes 10,000 members under 5,000 names: the first round gives each name "v0", the second "v1".
// The result must hold 5,000 entries in first-round order, each checked one with "v1".
TEST(DecodeSecretsAnswerTest, ManyNamesKeepFirstOrderAndLastValue) {
  std::string body = R"({"secrets":{)";
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 5000; ++i) {
      body += "\"NAME_" + std::to_string(i) + "\":\"v" + std::to_string(round) + "\",";
    }
  }
  // Each member ends in a comma, so the last comma is turned into the brace that closes the inner
  // object. The next line closes the outer one.
  body.back() = '}';
  body += '}';
  std::optional<SecretEntries> got = MustDecode(body);
  ASSERT_TRUE(got.has_value());
  // Fatal, because the loop below indexes up to 4990 and would read out of range in a shorter map.
  ASSERT_EQ(got->size(), 5000u);
  for (int i = 0; i < 5000; i += 499) {
    EXPECT_EQ((*got)[i].first, "NAME_" + std::to_string(i));
    EXPECT_EQ((*got)[i].second, "v1");
  }
}

// Covers escapes, surrogate pairs and broken UTF-8. For the pair d83d de00, the offsets 0x3D and
// 0x200 combine as 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, which is F0 9F 98 80 in UTF-8.
TEST(DecodeSecretsAnswerTest, StringsAreDecoded) {
  struct Case {
    std::string json_value, want;
  };
  // Replacement is counted per byte, not per broken sequence: the cut-off E2 82 gives two U+FFFD,
  // and ED A0 80, an encoded surrogate, gives three. The NUL case builds its expectation with a
  // length, since a literal converted from a char pointer would end at the NUL and come out empty.
  const Case cases[] = {
      {R"("plain")", "plain"},
      {R"("a\"b\\c\/d\b\f\n\r\t")", "a\"b\\c/d\b\f\n\r\t"},
      {R"("\u00e9\u20AC")", "\xC3\xA9\xE2\x82\xAC"},
      {R"("\u0000")", std::string(1, '\0')},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      // Unpaired surrogates become U+FFFD; the escape after an unpaired one is read on its own.
      {R"("\ud83dx")", "\xEF\xBF\xBDx"},
      {R"("\ude00")", "\xEF\xBF\xBD"},
      {R"("\ud83d\u0041")",
       "\xEF\xBF\xBD"
       "A"},
      {R"("\ud83d\ud83d\ude00")", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {R"("\ude00\ud83d")", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      // Raw UTF-8 stands; every byte outside a valid sequence becomes U+FFFD.
      {"\"caf\xC3\xA9 \xE2\x82\xAC\"", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"\"a\xFF"
       "b\"",
       "a\xEF\xBF\xBD"
       "b"},
      {"\"\xE2\x82\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\"\xED\xA0\x80\\n\"", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\n"},
      {"\"\xEF\xBF\xBD\"", "\xEF\xBF\xBD"},
      {"\"del\x7f\"", "del\x7f"},
      // Long enough to cross the scanner's 16-byte steps.
      {std::string("\"").append(40, 'x').append("\\t").append(33, 'y').append("\xC3\xA9\""),
       std::string(40, 'x').append("\t").append(33, 'y').append("\xC3\xA9")},
  };
  for (const auto& c : cases) {
    // json_value carries its own quotes, so it is pasted in unchanged.
    std::string body = R"({"secrets":{"k":)" + c.json_value + "}}";
    EXPECT_EQ(MustDecode(body), (SecretEntries{{"k", c.want}})) << c.json_value;
  }
  // Names are decoded alike.
  EXPECT_EQ(MustDecode("{\"secrets\":{\"\\u0041\xFF\":\"v\"}}"),
            (SecretEntries{{"A\xEF\xBF\xBD", "v"}}));
}

// Messages are compared whole, so quoting and wording are part of the contract. Input that stops
// too early has one message wherever it stops; any other fault names the offending character and
// what the decoder was reading.
TEST(DecodeSecretsAnswerTest, SyntaxErrorsAsGoWordsThem) {
  struct Case {
    std::string body, error;
  };
  // The offending character is a single byte read as a code point, not a decoded UTF-8 character:
  // for C3 A9 the message shows U+00C3, itself written as C3 83. A byte order mark is likewise
  // refused at its first byte, EF. In "01" the number ends after the 0, so the 1 is judged by what
  // may follow a value, which differs at top level and inside an array.
  const Case cases[] = {
      {"", "unexpected end of JSON input"},
      {" \n\t ", "unexpected end of JSON input"},
      {R"({"secrets":{"a":"1"})", "unexpected end of JSON input"},
      {R"({"secrets":{"a":"1)", "unexpected end of JSON input"},
      {R"({"secrets":)", "unexpected end of JSON input"},
      {"[", "unexpected end of JSON input"},
      {"[1,2", "unexpected end of JSON input"},
      {R"("abc)", "unexpected end of JSON input"},
      // Ending inside a literal, number or escape is the end of the input too, not a character.
      {"nul", "unexpected end of JSON input"},
      {"tru", "unexpected end of JSON input"},
      {R"({"secrets":{"a":fals)", "unexpected end of JSON input"},
      {"-", "unexpected end of JSON input"},
      {"1.", "unexpected end of JSON input"},
      {"[1e", "unexpected end of JSON input"},
      {"1e+", "unexpected end of JSON input"},
      {R"("\)", "unexpected end of JSON input"},
      {R"("\u12)", "unexpected end of JSON input"},
      {R"({"secrets":{"a":"\ud83d\u)", "unexpected end of JSON input"},
      {"nul ", "invalid character ' ' in literal null (expecting 'l')"},
      {"1. ", "invalid character ' ' after decimal point in numeric literal"},
      {R"({"secrets":{"a":"1"}} x)", "invalid character 'x' after top-level value"},
      {R"({"secrets":{}}{})", "invalid character '{' after top-level value"},
      {"null\\", R"(invalid character '\\' after top-level value)"},
      {"01", "invalid character '1' after top-level value"},
      {"x", "invalid character 'x' looking for beginning of value"},
      {"'a'", R"(invalid character '\'' looking for beginning of value)"},
      {"\x7f", R"(invalid character '\x7f' looking for beginning of value)"},
      {"\xC3\xA9", "invalid character '\xC3\x83' looking for beginning of value"},
      {"\xC2\x85", "invalid character '\xC3\x82' looking for beginning of value"},
      {"\x85", R"(invalid character '\u0085' looking for beginning of value)"},
      {"\xEF\xBB\xBF{}", "invalid character '\xC3\xAF' looking for beginning of value"},
      {R"({"a":})", "invalid character '}' looking for beginning of value"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {R"({"a" 1})", "invalid character '1' after object key"},
      {R"({"a":1 "b":2})", R"(invalid character '"' after object key:value pair)"},
      {"[1 2]", "invalid character '2' after array element"},
      {"[01]", "invalid character '1' after array element"},
      {"{1:2}", "invalid character '1' looking for beginning of object key string"},
      {R"({"a":1,})", "invalid character '}' looking for beginning of object key string"},
      {"{,}", "invalid character ',' looking for beginning of object key string"},
      {"\"a\nb\"", R"(invalid character '\n' in string literal)"},
      {"{\"secrets\":{\"a\":\"\x01\"}}", R"(invalid character '\x01' in string literal)"},
      {R"("\q")", "invalid character 'q' in string escape code"},
      {R"("\u12g4")", R"(invalid character 'g' in \u hexadecimal character escape)"},
      {"-a", "invalid character 'a' in numeric literal"},
      {"1.e5", "invalid character 'e' after decimal point in numeric literal"},
      {"[1e+x]", "invalid character 'x' in exponent of numeric literal"},
      {"nulx", "invalid character 'x' in literal null (expecting 'l')"},
      {R"({"secrets":{"a":tru}})", "invalid character '}' in literal true (expecting 'e')"},
      {R"({"secrets":nil})", "invalid character 'i' in literal null (expecting 'u')"},
      // Syntax anywhere wins over a wrong kind found before it.
      {R"({"secrets":5,"x":[}])", "invalid character '}' looking for beginning of value"},
      {R"({"secrets":{"a":1}} [)", "invalid character '[' after top-level value"},
  };
  for (const auto& c : cases) {
    Decoded result = DecodeSecretsAnswer(c.body);
    EXPECT_EQ(ErrorText(result), c.error) << c.body;
    EXPECT_FALSE(HasMap(result)) << c.body;
  }
}

// The target type in the message tells the level: "object" for the body or the secrets member,
// "string" for a value inside it. The field is written "secrets" even when the body spells it
// "Secrets". Once a wrong kind is found, a later valid or null member does not clear it.
TEST(DecodeSecretsAnswerTest, WrongKindsNameWhatWasFoundAndWhere) {
  struct Case {
    std::string body, error;
  };
  const Case cases[] = {
      {R"("text")", "json: cannot unmarshal string into value of type object"},
      {"-1.5e3", "json: cannot unmarshal number into value of type object"},
      {"true", "json: cannot unmarshal bool into value of type object"},
      {"[]", "json: cannot unmarshal array into value of type object"},
      {R"({"secrets":"x"})", "json: cannot unmarshal string into field secrets of type object"},
      {R"({"secrets":[]})", "json: cannot unmarshal array into field secrets of type object"},
      {R"({"Secrets":7})", "json: cannot unmarshal number into field secrets of type object"},
      {R"({"secrets":false})", "json: cannot unmarshal bool into field secrets of type object"},
      {R"({"secrets":{"a":1}})", "json: cannot unmarshal number into field secrets of type string"},
      {R"({"secrets":{"a":{}}})",
       "json: cannot unmarshal object into field secrets of type string"},
      {R"({"secrets":{"a":["x"]}})",
       "json: cannot unmarshal array into field secrets of type string"},
      // The first wrong kind is reported, and no part of the map is used.
      {R"({"secrets":{"a":"ok","b":true,"c":1}})",
       "json: cannot unmarshal bool into field secrets of type string"},
      {R"({"secrets":{"a":1},"secrets":{"b":"2"}})",
       "json: cannot unmarshal number into field secrets of type string"},
      {R"({"secrets":[1],"secrets":null})",
       "json: cannot unmarshal array into field secrets of type object"},
  };
  for (const auto& c : cases) {
    Decoded result = DecodeSecretsAnswer(c.body);
    EXPECT_EQ(ErrorText(result), c.error) << c.body;
    EXPECT_FALSE(HasMap(result)) << c.body;
  }
  // Kinds inside skipped members do not matter.
  EXPECT_EQ(MustDecode(R"({"other":{"a":1},"secrets":{"b":"2"}})"), (SecretEntries{{"b", "2"}}));
}

// Depth counts every open array and object together. With one enclosing object, 9,999 arrays reach
// exactly 10,000 and pass, while 10,000 make 10,001 and fail. Inside the secrets object two levels
// are already used, so the limit falls at 9,998.
TEST(DecodeSecretsAnswerTest, NestingIsLimitedWithoutRecursion) {
  const std::string exceeded = "invalid character '[' exceeded max depth";
  struct Case {
    std::string body, error;
  };
  // The unclosed runs of 100,000 must report the depth and not the end of input, so the fault has
  // to be raised at the opener that crosses the limit. The last case stays under the limit with
  // one array left open, so there the end of input is reported.
  const Case cases[] = {
      {Repeat("[", 100000), exceeded},
      {R"({"x":)" + Repeat("[", 100000), exceeded},
      {R"({"secrets":{"a":)" + Repeat("{\"k\":", 100000),
       "invalid character '{' exceeded max depth"},
      // 10000 levels are allowed, counting the top-level object and the secrets object.
      {Repeat("[", 10000) + Repeat("]", 10000),
       "json: cannot unmarshal array into value of type object"},
      {Repeat("[", 10001) + Repeat("]", 10001), exceeded},
      {R"({"x":)" + Repeat("[", 9999) + Repeat("]", 9999) + "}", ""},
      {R"({"x":)" + Repeat("[", 10000) + Repeat("]", 10000) + "}", exceeded},
      {R"({"secrets":{"a":)" + Repeat("[", 9998) + Repeat("]", 9998) + "}}",
       "json: cannot unmarshal array into field secrets of type string"},
      {R"({"secrets":{"a":)" + Repeat("[", 9999) + Repeat("]", 9999) + "}}", exceeded},
      {Repeat("[", 5000) + Repeat("]", 4999), "unexpected end of JSON input"},
  };
  for (const auto& c : cases) {
    Decoded result = DecodeSecretsAnswer(c.body);
    EXPECT_EQ(ErrorText(result), c.error) << c.body.substr(0, 40);
    // Holds for the body that decodes as well: its one member is "x", so the map is absent.
    EXPECT_FALSE(HasMap(result));
  }
}

// Tells whether a view lies inside another's memory, by address and not by content. Both ends are
// inclusive, so a part equal to the whole counts as within.
bool Within(std::string_view part, std::string_view whole) {
  // std::less_equal gives pointers a total order even when they belong to different objects, where
  // the built-in <= gives no specified result. The test compares such pointers when a text lies
  // outside the body.
  std::less_equal<const char*> before;
  return before(whole.data(), part.data()) &&
         before(part.data() + part.size(), whole.data() + whole.size());
}

// Text without escapes must point into the body, while decoded text needs storage that belongs to
// the result. The second member replaces "plain" and adds "big", giving three entries in the order
// plain, escaped, big.
TEST(DecodeSecretViewsTest, ViewsTheBodyOrItsOwnStorage) {
  std::string body = R"({"secrets":{"plain":"as is","esc\u0061ped":"line\nbreak"},)"
                     R"("Secrets":{"plain":"again","big":")" +
                     Repeat(R"(\\)", 20000) + R"("}})";
  absl::StatusOr<DecodedSecretViews> result = DecodeSecretViews(body);
  ASSERT_TRUE(result.ok()) << result.status();
  // Checks what follows on a moved result: views into its own storage have to remain valid when
  // the owner moves.
  DecodedSecretViews moved = *std::move(result);  // stored texts stay where they are
  ASSERT_TRUE(moved.secrets.has_value());
  ASSERT_EQ(moved.secrets->size(), 3u);
  const auto& [plain, again] = (*moved.secrets)[0];
  EXPECT_EQ(plain, "plain");
  EXPECT_EQ(again, "again");
  EXPECT_TRUE(Within(again, body));
  EXPECT_EQ((*moved.secrets)[1].first, "escaped");
  EXPECT_EQ((*moved.secrets)[1].second, "line\nbreak");
  // The body holds a backslash and an n where the value has a real newline, so this text cannot be
  // a view of the body.
  EXPECT_FALSE(Within((*moved.secrets)[1].second, body));
  // Uses EXPECT_TRUE so that a failure does not print both 20,000-character strings.
  EXPECT_TRUE((*moved.secrets)[2].second == std::string(20000, '\\'));  // 20,000 backslashes
}

// Both the name and the value of each entry contain an escape, so 6,000 decoded texts must be
// stored. Views of early ones must still be good after all the later ones were added.
TEST(DecodeSecretViewsTest, ManyDecodedTextsSurvive) {
  std::string body = R"({"secrets":{)";
  for (int i = 0; i < 3000; ++i) {
    body += "\"k\\t" + std::to_string(i) + "\":\"v\\u00e9" + std::to_string(i) + "\",";
  }
  body.back() = '}';
  body += '}';
  absl::StatusOr<DecodedSecretViews> result = DecodeSecretViews(body);
  ASSERT_TRUE(result.ok()) << result.status();
  ASSERT_TRUE(result->secrets.has_value());
  ASSERT_EQ(result->secrets->size(), 3000u);
  for (int i = 0; i < 3000; i += 7) {
    EXPECT_EQ((*result->secrets)[i].first, "k\t" + std::to_string(i));
    EXPECT_EQ((*result->secrets)[i].second, "v\xC3\xA9" + std::to_string(i));
  }
}

}  // namespace
}  // namespace vantle::json
