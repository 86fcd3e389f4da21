/*
 * Checks the binding between C++ model structs and schema-typed values. ReadConfig fills a model
 * from an object value, pairing attributes with members through the struct's kFields table, and
 * WriteState turns the model back into an object that fits a schema; the tests send values both
 * ways and compare. Further tests use models that do not fit the block, reach the same binding
 * through Config and State, and build map attributes with MapValueFrom. Failures come back as
 * Diagnostics, and a failed write is expected to leave the state passed in as it was.
 */
#include "internal/framework/binding.h"

#include <gtest/gtest.h>

#include "internal/framework/model_types.h"

namespace vantle::framework {
namespace {

// The model that fits BlockSchema, with the same attribute names and members of the matching kind.
// Each Field ties a name to a member pointer, so a member left out of kFields would take no part
// in reading or writing.
struct BlockModel {
  types::String Name;
  types::Bool Enabled;
  types::Map Labels;

  static constexpr auto kFields =
      Fields(Field("name", &BlockModel::Name), Field("enabled", &BlockModel::Enabled),
             Field("labels", &BlockModel::Labels));
};

Schema BlockSchema() {
  return Schema{.attributes = {
                    {"name", {.type = Type::String(), .required = true}},
                    {"enabled", {.type = Type::Bool(), .optional = true}},
                    {"labels", {.type = Type::Map(Type::String()), .computed = true}},
                }};
}

Value Block(Value name, Value enabled, Value labels) {
  // Attributes in the object type's order: enabled, labels, name.
  return Value::Object(BlockSchema().ObjectType(),
                       {std::move(enabled), std::move(labels), std::move(name)});
}

TEST(BindingTest, ReadThenWriteEchoesEveryValueState) {
  Type labels = Type::Map(Type::String());
  // One row per state a value can be in: null, unknown, known but empty ("", false, no entries),
  // and known with content. The first row leaves the required name null and is still read without
  // error, so binding does not enforce `required`.
  const Value cases[] = {
      Block(Value::Null(Type::String()), Value::Null(Type::Bool()), Value::Null(labels)),
      Block(Value::Unknown(Type::String()), Value::Unknown(Type::Bool()), Value::Unknown(labels)),
      Block(Value::String(""), Value::Bool(false), Value::Map(Type::String(), {})),
      Block(Value::String("x y"), Value::Bool(true),
            Value::Map(Type::String(), {{"k.1", Value::String("")}, {"a b", Value::String("v")}})),
  };
  for (const Value& config : cases) {
    BlockModel model;
    EXPECT_TRUE(ReadConfig(config, &model).empty());
    Value state;
    EXPECT_TRUE(WriteState(model, BlockSchema(), &state).empty());
    EXPECT_EQ(state, config);
  }
}

// The plain accessors give "", false or no entries for null and unknown alike, so IsNull and
// IsUnknown are needed to tell these from a known empty value.
TEST(BindingTest, AccessorsReadNullAndUnknownAsEmpty) {
  BlockModel model;
  ASSERT_TRUE(ReadConfig(Block(Value::Unknown(Type::String()), Value::Unknown(Type::Bool()),
                               Value::Null(Type::Map(Type::String()))),
                         &model)
                  .empty());
  EXPECT_EQ(model.Name.ValueString(), "");
  EXPECT_FALSE(model.Name.IsNull());
  EXPECT_TRUE(model.Name.IsUnknown());
  EXPECT_FALSE(model.Enabled.ValueBool());
  EXPECT_TRUE(model.Labels.IsNull());
  EXPECT_TRUE(model.Labels.Elements().empty());
  EXPECT_EQ(types::StringNull().ValueString(), "");
  EXPECT_FALSE(types::BoolNull().ValueBool());
  EXPECT_EQ(types::StringValue("t").ValueString(), "t");
  EXPECT_TRUE(types::BoolValue(true).ValueBool());
}

// A model that binds a field the block does not have and misses one it has.
struct MismatchedModel {
  types::String Name;
  types::Bool Extra;
  static constexpr auto kFields =
      Fields(Field("name", &MismatchedModel::Name), Field("extra", &MismatchedModel::Extra));
};

// A model whose field kind differs from the attribute's type.
struct WrongKindModel {
  types::String Name;
  types::String Enabled;
  types::Map Labels;
  static constexpr auto kFields =
      Fields(Field("name", &WrongKindModel::Name), Field("enabled", &WrongKindModel::Enabled),
             Field("labels", &WrongKindModel::Labels));
};

void ExpectOneConversionError(const Diagnostics& diagnostics, const std::string& mentioning) {
  // Guards the indexing below. A failed ASSERT leaves just this helper, and the calling test runs
  // on.
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0].severity, Severity::kError);
  EXPECT_EQ(diagnostics[0].summary, "Value Conversion Error");
  EXPECT_NE(diagnostics[0].detail.find(mentioning), std::string::npos) << diagnostics[0].detail;
  EXPECT_FALSE(diagnostics[0].path.has_value());
}

TEST(BindingTest, MismatchesAreErrorsAndLeaveTheStateAlone) {
  Value config =
      Block(Value::String("n"), Value::Bool(true), Value::Null(Type::Map(Type::String())));
  // Differs in type from the block, so a write by either failing WriteState would show in the last
  // check.
  Value state = Value::String("untouched");

  MismatchedModel mismatched;
  ExpectOneConversionError(ReadConfig(config, &mismatched), "extra");
  ExpectOneConversionError(WriteState(mismatched, BlockSchema(), &state), "labels");

  WrongKindModel wrong_kind;
  ExpectOneConversionError(ReadConfig(config, &wrong_kind), "enabled");
  // Gives name a known value of the right kind whatever the failed read left in it, so that
  // enabled is the one attribute in error.
  wrong_kind.Name = types::StringValue("n");
  ExpectOneConversionError(WriteState(wrong_kind, BlockSchema(), &state), "enabled");

  BlockModel model;
  ExpectOneConversionError(ReadConfig(Value::Null(BlockSchema().ObjectType()), &model),
                           "not a known object");
  EXPECT_EQ(state, Value::String("untouched"));
}

TEST(BindingTest, StateSetUsesItsSchemaAndConfigGetReadsTheRawValue) {
  Value config =
      Block(Value::String("n"), Value::Null(Type::Bool()), Value::Null(Type::Map(Type::String())));
  BlockModel model;
  ASSERT_TRUE(Config{config}.Get(&model).empty());
  model.Labels = types::MapValueFrom(Type::String(),
                                     std::vector<std::pair<std::string, std::string>>{{"k", "v"}})
                     .value;
  // Set takes the target type from the schema held in the State. raw starts as the config and ends
  // with labels {k: v}, while the null enabled stays null.
  State state{config, std::make_shared<const Schema>(BlockSchema())};
  ASSERT_TRUE(state.Set(model).empty());
  EXPECT_EQ(state.raw, Block(Value::String("n"), Value::Null(Type::Bool()),
                             Value::Map(Type::String(), {{"k", Value::String("v")}})));
}

TEST(MapValueFromTest, AbsentEmptyAndPresentEntries) {
  auto absent = types::MapValueFrom(Type::String(), std::nullopt);
  EXPECT_TRUE(absent.diagnostics.empty());
  EXPECT_TRUE(absent.value.IsNull());

  auto empty =
      types::MapValueFrom(Type::String(), std::vector<std::pair<std::string, std::string>>{});
  EXPECT_TRUE(empty.diagnostics.empty());
  EXPECT_FALSE(empty.value.IsNull());
  EXPECT_FALSE(empty.value.IsUnknown());
  EXPECT_TRUE(empty.value.Elements().empty());

  auto present = types::MapValueFrom(
      Type::String(),
      std::vector<std::pair<std::string, std::string>>{{"a.b", ""}, {"with space", "v"}});
  EXPECT_TRUE(present.diagnostics.empty());
  // The entries are listed here in the opposite order and still compare equal: order is no part of
  // a map's value.
  EXPECT_EQ(present.value.ToValue(), Value::Map(Type::String(), {{"with space", Value::String("v")},
                                                                 {"a.b", Value::String("")}}));
}

TEST(MapValueFromTest, NonStringElementTypeIsAnError) {
  auto result = types::MapValueFrom(Type::Bool(),
                                    std::vector<std::pair<std::string, std::string>>{{"a", "b"}});
  ASSERT_TRUE(result.diagnostics.HasError());
  EXPECT_EQ(result.diagnostics[0].summary, "Value Conversion Error");
  EXPECT_TRUE(result.value.IsNull());
}

}  // namespace
}  // namespace vantle::framework
