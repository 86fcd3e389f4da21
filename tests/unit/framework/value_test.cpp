/*
 * Exercises the type and value model that the framework passes around, and the holder for provider
 * data. Types are compared by structure and keep object attributes in byte order of their names,
 * and object values rely on that order because they are given by position. Values are null,
 * unknown or known, and a map may be held either as ordinary entries or in a compact form over
 * shared text storage. The tests require both forms to behave as the same map. ProviderData is
 * checked for returning its object only under the type it was stored as.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/framework/provider_data.h"
#include "internal/framework/string_map.h"
#include "internal/framework/type.h"
#include "internal/framework/value.h"

namespace vantle::framework {
namespace {

TEST(TypeTest, JsonTextIsTerraformsTypeText) {
  struct Case {
    Type type;
    const char* want;
  };
  // The texts are compared exactly, so they hold no spaces. In byte order upper case precedes
  // lower case: Zed (0x5A) comes before a"b (0x61) and values (0x76), and the quote inside a name
  // is escaped.
  const Case cases[] = {
      {Type::String(), R"("string")"},
      {Type::Bool(), R"("bool")"},
      {Type::Map(Type::String()), R"(["map","string"])"},
      {Type::Map(Type::Map(Type::Bool())), R"(["map",["map","bool"]])"},
      // Attributes come out in byte order of their names, whatever order they went in.
      {Type::Object({{"values", Type::Map(Type::String())},
                     {"Zed", Type::Bool()},
                     {"a\"b", Type::String()}}),
       R"(["object",{"Zed":"bool","a\"b":"string","values":["map","string"]}])"},
      {Type::Object({}), R"(["object",{}])"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.type.JsonText(), c.want);
}

TEST(TypeTest, EqualityLooksAtStructure) {
  EXPECT_EQ(Type::Map(Type::String()), Type::Map(Type::String()));
  EXPECT_FALSE(Type::Map(Type::String()) == Type::Map(Type::Bool()));
  EXPECT_FALSE(Type::String() == Type::Bool());
  // Both sides sort to a, b, so the order of declaration does not count. A difference in one
  // attribute's name or type is enough to make objects unequal.
  EXPECT_EQ(Type::Object({{"a", Type::String()}, {"b", Type::Bool()}}),
            Type::Object({{"b", Type::Bool()}, {"a", Type::String()}}));
  EXPECT_FALSE(Type::Object({{"a", Type::String()}}) == Type::Object({{"a", Type::Bool()}}));
  EXPECT_FALSE(Type::Object({{"a", Type::String()}}) == Type::Object({{"b", Type::String()}}));
}

TEST(TypeTest, AttributeIndexFindsOnlyPresentNames) {
  // Indexes refer to the sorted order a, b, c, not to the order given here, so "a" is 0 although
  // it was passed second. "ab" would sort between a and b, so a search must confirm an exact match
  // rather than return the nearest position.
  Type object = Type::Object({{"b", Type::Bool()}, {"a", Type::String()}, {"c", Type::String()}});
  EXPECT_EQ(object.AttributeIndex("a"), 0u);
  EXPECT_EQ(object.AttributeIndex("c"), 2u);
  EXPECT_EQ(object.AttributeIndex("ab"), std::nullopt);
  EXPECT_EQ(object.AttributeIndex(""), std::nullopt);
}

TEST(ValueTest, StatesAreDistinctAndTyped) {
  Value null_string = Value::Null(Type::String());
  Value unknown_string = Value::Unknown(Type::String());
  Value empty_string = Value::String("");
  EXPECT_TRUE(null_string.IsNull());
  EXPECT_TRUE(unknown_string.IsUnknown() && !unknown_string.IsNull());
  EXPECT_TRUE(empty_string.IsKnown());
  // Neither side carries text, so equality has to compare the state itself; the type counts too,
  // as two nulls of different types are unequal.
  EXPECT_FALSE(null_string == unknown_string);
  EXPECT_FALSE(null_string == empty_string);
  EXPECT_FALSE(Value::Null(Type::String()) == Value::Null(Type::Bool()));
  EXPECT_EQ(Value(), Value::Null(Type::String()));
}

TEST(ValueTest, MapEqualityIgnoresEntryOrder) {
  Value ab = Value::Map(Type::String(), {{"a", Value::String("1")}, {"b", Value::String("2")}});
  Value ba = Value::Map(Type::String(), {{"b", Value::String("2")}, {"a", Value::String("1")}});
  Value other = Value::Map(Type::String(), {{"a", Value::String("1")}, {"b", Value::String("3")}});
  // Every entry of this map is also in ab, so a comparison that checked only these entries and not
  // the sizes would wrongly call them equal.
  Value shorter = Value::Map(Type::String(), {{"a", Value::String("1")}});
  EXPECT_EQ(ab, ba);
  EXPECT_FALSE(ab == other);
  EXPECT_FALSE(ab == shorter);
  EXPECT_FALSE(Value::Map(Type::String(), {}) == Value::Null(Type::Map(Type::String())));
}

// A compact map whose texts live in storage of its own, as a decoded answer's do.
Value Compact(std::vector<std::pair<std::string, std::string>> entries) {
  // Shared ownership lets the map keep the texts alive after this function returns.
  auto storage = std::make_shared<std::vector<std::string>>();
  std::vector<StringMap::Entry> views;
  // The entries refer to strings inside this vector, so it must not reallocate while it fills:
  // moving a short string also moves its characters. Each entry adds a key and a text, so two
  // entries need room for four strings.
  storage->reserve(entries.size() * 2);
  for (auto& [key, text] : entries) {
    views.emplace_back(storage->emplace_back(std::move(key)),
                       storage->emplace_back(std::move(text)));
  }
  // The storage is handed over with the entries that point into it; without it they would dangle
  // once this function ends.
  return Value::CompactMap(std::make_shared<const StringMap>(std::move(views), storage));
}

TEST(ValueTest, CompactMapEqualsTheMapOfItsEntries) {
  Value ab = Value::Map(Type::String(), {{"a", Value::String("1")}, {"b", Value::String("2")}});
  Value compact_ba = Compact({{"b", "2"}, {"a", "1"}});
  EXPECT_EQ(compact_ba.type(), Type::Map(Type::String()));
  EXPECT_EQ(compact_ba.size(), 2u);
  // Equality is checked with the compact map on either side, and then between two compact maps,
  // since each pairing has different representations to compare.
  EXPECT_EQ(compact_ba, ab);
  EXPECT_EQ(ab, compact_ba);
  EXPECT_EQ(compact_ba, Compact({{"a", "1"}, {"b", "2"}}));
  EXPECT_FALSE(compact_ba == Compact({{"a", "1"}, {"b", "3"}}));
  EXPECT_FALSE(compact_ba == Compact({{"a", "1"}, {"c", "2"}}));
  EXPECT_FALSE(compact_ba == Compact({{"a", "1"}}));
  // An empty text in a compact map is a known empty string, not a null element.
  EXPECT_FALSE(Compact({{"a", ""}}) ==
               Value::Map(Type::String(), {{"a", Value::Null(Type::String())}}));
  EXPECT_EQ(Compact({}), Value::Map(Type::String(), {}));
}

TEST(ValueTest, CompactMapEntriesKeepTheirOrderAndOutliveTheirSource) {
  // "z" comes before "a" so that any sorting of the entries would show.
  Value map = Compact({{"z", std::string(40, 'v')}, {"a", ""}});
  ASSERT_NE(map.compact(), nullptr);
  EXPECT_EQ(Value::Map(Type::String(), {}).compact(), nullptr);
  // Asking a compact map for its entries yields them as full Values; the reference is kept to
  // compare addresses with a second call below.
  const Value::MapEntries& entries = map.entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, "z");
  EXPECT_EQ(entries[0].second, Value::String(std::string(40, 'v')));
  EXPECT_EQ(entries[1].first, "a");
  EXPECT_EQ(entries[1].second, Value::String(""));
  EXPECT_EQ(&map.entries(), &entries);  // built once
}

TEST(StringMapTest, FindRepeatedKeyNamesTheFirstRepeat) {
  using Entries = std::vector<StringMap::Entry>;
  EXPECT_EQ(FindRepeatedKey({}), std::nullopt);
  // Equal texts under different keys are no repeat, and the empty string is a key like the others.
  EXPECT_EQ(FindRepeatedKey(Entries{{"a", "1"}, {"b", "1"}, {"", ""}}), std::nullopt);
  // The result is the index of the later occurrence: "a" at 0 returns at 2, before "b" returns at
  // 3, so the answer is 2.
  EXPECT_EQ(FindRepeatedKey(Entries{{"a", "1"}, {"b", "2"}, {"a", "3"}, {"b", "4"}}), 2u);
  EXPECT_EQ(FindRepeatedKey(Entries{{"", "1"}, {"", "2"}}), 1u);
  Entries many;
  std::vector<std::string> keys;
  // All keys are stored before entries are made from them, so growth of this vector cannot move
  // strings that entries refer to.
  for (int i = 0; i < 5000; ++i) keys.push_back("key" + std::to_string(i));
  for (const std::string& key : keys) many.emplace_back(key, "v");
  EXPECT_EQ(FindRepeatedKey(many), std::nullopt);
  // This key already sits at index 4321, and the appended copy lands at index 5000, which is the
  // one reported.
  many.emplace_back("key4321", "again");
  EXPECT_EQ(FindRepeatedKey(many), 5000u);
}

TEST(ValueTest, ObjectAttributesFollowTheTypesOrder) {
  Type object = Type::Object({{"name", Type::String()}, {"enabled", Type::Bool()}});
  // The type sorts its attributes to enabled, name, so the bool goes first although name was
  // declared first.
  Value value = Value::Object(object, {Value::Bool(true), Value::String("x")});
  ASSERT_NE(value.Attribute("name"), nullptr);
  EXPECT_EQ(value.Attribute("name")->text(), "x");
  EXPECT_TRUE(value.Attribute("enabled")->truth());
  EXPECT_EQ(value.Attribute("missing"), nullptr);
}

TEST(ValueTest, WhollyKnownLooksInsideMapsAndObjects) {
  const Type strings = Type::Map(Type::String());
  const Type object = Type::Object({{"name", Type::String()}, {"tags", strings}});
  // Name and tags are already in byte order, so the arguments can be passed on as they come.
  auto block = [&](Value name, Value tags) {
    return Value::Object(object, {std::move(name), std::move(tags)});
  };
  struct Case {
    std::string name;
    Value value;
    bool want;
  };
  // Null counts as wholly known, at the top and inside an object. One unknown at any depth shown
  // here, down to a map element, makes the whole value not wholly known. The compact map needs no
  // owner for its storage because its texts are string literals, which live as long as the
  // program.
  const Case cases[] = {
      {"null", Value::Null(object), true},
      {"unknown", Value::Unknown(Type::String()), false},
      {"known attributes", block(Value::String("a"), Value::Null(strings)), true},
      {"unknown attribute", block(Value::Unknown(Type::String()), Value::Null(strings)), false},
      {"unknown map", block(Value::String("a"), Value::Unknown(strings)), false},
      {"unknown map element",
       block(Value::String("a"),
             Value::Map(Type::String(), {{"k", Value::Unknown(Type::String())}})),
       false},
      {"compact map",
       Value::CompactMap(
           std::make_shared<const StringMap>(std::vector<StringMap::Entry>{{"k", "v"}}, nullptr)),
       true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.IsWhollyKnown(), c.want) << c.name;
}

struct Client {
  int id;
};

TEST(ProviderDataTest, GivesItsObjectOnlyAsItsOwnType) {
  auto client = std::make_shared<const Client>(Client{7});
  ProviderData data(client);
  ASSERT_TRUE(data.has_value());
  // Comparing the pointers proves identity, which equal contents in a copy would not.
  EXPECT_EQ(data.Get<Client>(), client);  // the very object, shared
  EXPECT_EQ(data.Get<int>(), nullptr);
  // The name is the readable qualified one and leaves out the const of the stored pointer. The
  // next expectation spells out the type behind std::string as libstdc++ names it, so it depends
  // on that library.
  EXPECT_EQ(data.TypeName(), "vantle::framework::(anonymous namespace)::Client");
  EXPECT_EQ(ProviderData(std::make_shared<const std::string>("x")).TypeName(),
            "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >");
}

TEST(ProviderDataTest, EmptyAndNullHoldNothing) {
  EXPECT_FALSE(ProviderData().has_value());
  EXPECT_EQ(ProviderData().Get<Client>(), nullptr);
  EXPECT_EQ(ProviderData().TypeName(), "<nil>");
  // A null pointer with a type still counts as holding nothing, just like a default-constructed
  // holder.
  EXPECT_FALSE(ProviderData(std::shared_ptr<const Client>()).has_value());
}

}  // namespace
}  // namespace vantle::framework
