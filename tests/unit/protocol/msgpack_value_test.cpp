/*
 * Pins the msgpack codec to exact bytes, in both directions. Hex and Str assemble the wire form by
 * hand, so an expected encoding does not depend on the encoder under test, and the tables pair
 * such bytes with a Value or an error text. The later tests cover what a table cannot show well:
 * headers of many widths, and maps of known strings held compactly, which must equal and encode
 * like maps of separate entries. The decoder is driven by a type, BlockType() throughout, so the
 * same bytes can be valid or refused depending on where they stand.
 */
#include "internal/protocol/msgpack_value.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/framework/string_map.h"
#include "tests/unit/protocol/codec_fixture.h"

namespace vantle::protocol {
namespace {

using namespace testing;  // NOLINT: the fixture's short names

// Bytes from hex digits ("81 a3"), blanks ignored.
std::string Hex(std::string_view hex) {
  // Digits must be lowercase, and a digit left without a partner at the end adds no byte. Building
  // the bytes this way also permits zero bytes, at which a plain string literal would be cut off
  // when converted to std::string.
  std::string out;
  // Holds the first digit of a pair, or -1 between pairs. For "c7", c sets it to 12, then 7
  // completes the byte 12 << 4 | 7 = 0xc7.
  int high = -1;
  for (char c : hex) {
    if (c == ' ') continue;
    int digit = c <= '9' ? c - '0' : c - 'a' + 10;
    if (high < 0) {
      high = digit;
    } else {
      out += static_cast<char>(high << 4 | digit);
      high = -1;
    }
  }
  return out;
}

// msgpack fixstr
std::string Str(std::string_view text) {
  // The length shares the header byte with the tag, so text may have at most 31 bytes: "endpoint"
  // gives 0xa0 | 8 = 0xa8. With 32 bytes the or would yield 0xa0 again, the header of an empty
  // string.
  return static_cast<char>(0xa0 | text.size()) + std::string(text);
}

TEST(MsgpackDecodeTest, DecodesTerraformsEncodings) {
  struct Case {
    const char* name;
    std::string bytes;
    Value want;
  };
  // Shared by three encodings below: a plain unknown and two with refinements. They must decode to
  // the same value, which means that refinements are accepted and then dropped.
  const Value unknown_block = Value::Unknown(BlockType());
  // Attributes that Block is not given are null, so a missing key and an explicit nil (c0) lead to
  // the same value. Unknowns are extension values: d4 carries a type byte and one data byte, while
  // c7 states its data length first, as in c7 03 for the three bytes 81 01 c2.
  const Case cases[] = {
      {"nil block", Hex("c0"), Value::Null(BlockType())},
      {"unknown block", Hex("d4 00 00"), unknown_block},
      {"refined unknown, empty refinements", Hex("d4 0c 80"), unknown_block},
      {"refined unknown, not-null refinement", Hex("c7 03 0c 81 01 c2"), unknown_block},
      {"empty map: every attribute null", Hex("80"), Block({})},
      {"one string", Hex("81") + Str("endpoint") + Str("https://x/"),
       Block({{"endpoint", Value::String("https://x/")}})},
      {"explicit nil and unknown attributes",
       Hex("82") + Str("endpoint") + Hex("c0") + Str("flag") + Hex("d4 00 00"),
       Block({{"flag", Value::Unknown(Type::Bool())}})},
      {"bool", Hex("81") + Str("flag") + Hex("c3"), Block({{"flag", Value::Bool(true)}})},
      {"map with known, null and unknown elements",
       Hex("81") + Str("values") + Hex("83") + Str("a") + Str("1") + Str("b") + Hex("c0") +
           Str("c") + Hex("d4 00 00"),
       Block({{"values", StringMap({{"a", Value::String("1")},
                                    {"b", Value::Null(Type::String())},
                                    {"c", Value::Unknown(Type::String())}})}})},
      {"unknown map", Hex("81") + Str("values") + Hex("d4 00 00"),
       Block({{"values", Value::Unknown(Type::Map(Type::String()))}})},
      {"nested object", Hex("81") + Str("nested") + Hex("81") + Str("a") + Str("z"),
       Block({{"nested", Value::Object(NestedType(), {Value::String("z")})}})},
      {"empty string key and value", Hex("81") + Str("values") + Hex("81 a0 a0"),
       Block({{"values", StringMap({{"", Value::String("")}})}})},
  };
  for (const Case& c : cases) {
    absl::StatusOr<Value> got = DecodeMsgpack(c.bytes, BlockType());
    // Must stop the test here, since dereferencing a StatusOr that holds an error would abort the
    // whole test program.
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.status();
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

TEST(MsgpackDecodeTest, RefusesWhatIsNotOneValueOfTheType) {
  struct Case {
    std::string bytes;
    std::string want_error;
  };
  // Several rows also fix which error wins. A hundred nested arrays report the depth limit and the
  // huge array count (dd) reports its length, although an array is no object either; the one-byte
  // empty array (90) gets as far as the type error. Counts are held against the remaining input,
  // so df ff ff ff ff is refused instead of being believed. Errors inside the block start with the
  // path to the value, such as nested.a or values["k"], and repeated keys are refused, not
  // overwritten.
  const Case cases[] = {
      {"", "no msgpack data"},
      {Hex("81") + Str("endpoint"), "truncated msgpack: the input ends inside a value"},
      {Hex("81") + Str("endpoint") + Hex("a5 61 62"),
       "truncated msgpack: the input ends inside a value"},
      {Hex("df ff ff ff ff"), "truncated msgpack: a length exceeds the remaining input"},
      {Hex("dd 7f ff ff ff 00"), "truncated msgpack: a length exceeds the remaining input"},
      {Hex("c0 00"), "invalid msgpack: 1 trailing bytes after the value"},
      {Hex("80 80 80"), "invalid msgpack: 2 trailing bytes after the value"},
      {Hex("c1"), "invalid msgpack: a byte that starts no msgpack value"},
      {std::string(100, '\x91') + Hex("c0"), "msgpack value nested more than 64 levels deep"},
      {Str("endpoint"), "expected object, got msgpack string"},
      {Hex("90"), "expected object, got msgpack array"},
      {Hex("81") + Str("token") + Hex("c0"), "unsupported attribute \"token\""},
      {Hex("81") + Str("to\xffken") + Hex("c0"), "unsupported attribute \"to\\xffken\""},
      {Hex("81 01 c0"), "attribute name is msgpack integer, not string"},
      {Hex("82") + Str("flag") + Hex("c2") + Str("flag") + Hex("c3"),
       "duplicate attribute \"flag\""},
      {Hex("81") + Str("endpoint") + Hex("05"), "endpoint: expected string, got msgpack integer"},
      {Hex("81") + Str("endpoint") + Hex("c4 01 61"),
       "endpoint: expected string, got msgpack binary"},
      {Hex("81") + Str("flag") + Str("true"), "flag: expected bool, got msgpack string"},
      {Hex("81") + Str("values") + Hex("91 a0"),
       "values: expected map of string, got msgpack array"},
      {Hex("81") + Str("values") + Hex("81") + Str("k") + Hex("cb 00 00 00 00 00 00 00 00"),
       "values[\"k\"]: expected string, got msgpack float"},
      {Hex("81") + Str("values") + Hex("81 c3") + Str("v"),
       "values: map key is msgpack bool, not string"},
      {Hex("81") + Str("values") + Hex("82") + Str("k") + Str("1") + Str("k") + Str("2"),
       "values: duplicate map key \"k\""},
      {Hex("81") + Str("nested") + Hex("81") + Str("b") + Hex("c0"),
       "nested: unsupported attribute \"b\""},
      {Hex("81") + Str("nested") + Hex("81") + Str("a") + Hex("c3"),
       "nested.a: expected string, got msgpack bool"},
      {Hex("d4 05 00"), "unsupported msgpack extension type 5"},
      {Hex("d4 0c 01"), "unknown value with refinements that are not one msgpack map"},
      {Hex("d5 0c 80 80"), "unknown value with refinements that are not one msgpack map"},
  };
  for (const Case& c : cases) {
    absl::StatusOr<Value> got = DecodeMsgpack(c.bytes, BlockType());
    // An OK status has an empty message, so input that decodes by mistake fails this comparison
    // too.
    EXPECT_EQ(got.status().message(), c.want_error);
  }
}

TEST(MsgpackEncodeTest, WritesTerraformsEncodings) {
  struct Case {
    const char* name;
    Value value;
    std::string want;
  };
  // The header 84 counts the four attributes of the block, although two are given: the others are
  // written as nil, in name order. Map entries are not sorted, so b stays ahead of a.
  const Case cases[] = {
      {"null", Value::Null(BlockType()), Hex("c0")},
      {"unknown", Value::Unknown(Type::String()), Hex("d4 00 00")},
      {"attributes by name, nulls written",
       Block({{"flag", Value::Bool(false)}, {"nested", Value::Unknown(NestedType())}}),
       Hex("84") + Str("endpoint") + Hex("c0") + Str("flag") + Hex("c2") + Str("nested") +
           Hex("d4 00 00") + Str("values") + Hex("c0")},
      {"map entries in their order",
       StringMap({{"b", Value::String("2")}, {"a", Value::Null(Type::String())}}),
       Hex("82") + Str("b") + Str("2") + Str("a") + Hex("c0")},
  };
  for (const Case& c : cases) {
    // The encoder must append to what the buffer already holds, not replace it.
    std::string out = "prefix";
    EncodeMsgpack(c.value, out);
    EXPECT_EQ(out, "prefix" + c.want) << c.name;
  }
}

TEST(MsgpackEncodeTest, LargeMapsAndLongStringsRoundTrip) {
  // Every header width: fixstr/str8/str16/str32 texts, map16 and map32 counts.
  Value::MapEntries entries;
  // The lengths sit on both sides of each change of header: 31 is the last fixstr and 32 the first
  // str8, 255 and 256 part str8 from str16, and 65535 and 65536 part str16 from str32.
  for (std::size_t length : {0u, 31u, 32u, 255u, 256u, 65535u, 65536u}) {
    entries.emplace_back("len" + std::to_string(length), Value::String(std::string(length, 'x')));
  }
  // Built from an lvalue, so entries keeps its seven items and can grow into the larger map.
  Value small = StringMap(entries);
  // 7 + 70000 = 70007 entries, more than the 65535 that a two-byte count can express.
  for (int i = 0; i < 70000; ++i) entries.emplace_back("k" + std::to_string(i), Value::String("v"));
  Value large = StringMap(std::move(entries));

  for (const Value& map : {small, large}) {
    Value block = Block({{"values", map}});
    std::string bytes;
    EncodeMsgpack(block, bytes);
    absl::StatusOr<Value> back = DecodeMsgpack(bytes, BlockType());
    ASSERT_TRUE(back.ok()) << back.status();
    EXPECT_EQ(*back, block);
  }
}

TEST(MsgpackDecodeTest, MapsOfKnownStringsAreHeldCompactlyBeyondTheInput) {
  // The input lives on the heap so that it can be freed before the value is read. The entries are
  // written b first, to tell input order from sorted order.
  auto bytes = std::make_unique<std::string>(Hex("81") + Str("values") + Hex("82") + Str("b") +
                                             Str("2") + Str("a") + Str(""));
  absl::StatusOr<Value> got = DecodeMsgpack(*bytes, BlockType());
  // From here on the value must own its text; a view into the input would dangle.
  bytes.reset();
  ASSERT_TRUE(got.ok()) << got.status();
  const Value& values = *got->Attribute("values");
  ASSERT_NE(values.compact(), nullptr);
  // Equality ignores both the order of the entries and the way they are held: the right side lists
  // a first and has separate entries. The next check shows that the input order is kept all the
  // same.
  EXPECT_EQ(values, StringMap({{"a", Value::String("")}, {"b", Value::String("2")}}));
  EXPECT_EQ(values.entries()[0].first, "b");

  absl::StatusOr<Value> mixed = DecodeMsgpack(
      Hex("81") + Str("values") + Hex("82") + Str("a") + Str("1") + Str("b") + Hex("c0"),
      BlockType());
  ASSERT_TRUE(mixed.ok()) << mixed.status();
  // One null among the elements is enough to rule out the compact form, which is for known
  // strings.
  EXPECT_EQ(mixed->Attribute("values")->compact(), nullptr);
}

using TextPairs = std::vector<std::pair<std::string, std::string>>;

// `pairs` as a map of known strings held compactly, viewing a copy of its own.
Value CompactStringMap(TextPairs pairs) {
  // The texts must reach their final place before views of them are taken: short strings store
  // their characters inside the string object, so moving the vector's elements would leave views
  // dangling. Storage is then handed over with the views, as nothing else holds it once this
  // function returns.
  auto storage = std::make_shared<const TextPairs>(std::move(pairs));
  std::vector<framework::StringMap::Entry> views;
  views.reserve(storage->size());
  for (const auto& [key, text] : *storage) views.emplace_back(key, text);
  return Value::CompactMap(std::make_shared<const framework::StringMap>(std::move(views), storage));
}

TEST(MsgpackEncodeTest, CompactMapsEncodeAsTheirEntries) {
  // Text widths and entry counts apart, so that no map holds many long texts: a few entries with
  // keys and texts of every header width (fixstr, str8, str16, str32), then short texts in maps of
  // every header width (fixmap, map16 to its last count, map32).
  std::vector<TextPairs> maps(1);
  for (std::size_t length : {0u, 31u, 32u, 255u, 256u, 65535u, 65536u}) {
    // Key and text have the same length, so keys go through the wider string headers as well.
    maps[0].emplace_back(std::string(length, 'k'), std::string(length, 'x'));
  }
  // 3 and 15 fit a fixmap, 16 and 65535 need map16, and 65536 is the first count for map32.
  for (std::size_t count : {3u, 15u, 16u, 65535u, 65536u}) {
    // The reference is valid until the next emplace_back on maps, so this map is filled completely
    // before the loop goes on.
    TextPairs& pairs = maps.emplace_back();
    for (std::size_t i = 0; i < count; ++i) pairs.emplace_back(std::to_string(i), "v");
  }
  for (const TextPairs& pairs : maps) {
    Value::MapEntries entries;
    for (const auto& [key, text] : pairs) entries.emplace_back(key, Value::String(text));
    std::string want, got;
    // The map of separate entries serves as the reference, its encoding being checked against
    // literal bytes above.
    EncodeMsgpack(Block({{"values", StringMap(std::move(entries))}}), want);
    EncodeMsgpack(Block({{"values", CompactStringMap(pairs)}}), got);
    // Compared with == inside EXPECT_TRUE because EXPECT_EQ would print both encodings on failure,
    // and these run to hundreds of kilobytes.
    EXPECT_TRUE(got == want) << pairs.size() << " entries";
  }
}

}  // namespace
}  // namespace vantle::protocol
