/*
 * Checks how ValidateConfig turns a block's values and its schema into Diagnostics. The helpers
 * build one fixed schema and block values that match it, so a test varies just the three values it
 * passes. Results are compared by index, so the order of the diagnostics is checked as well as
 * their content. The rule throughout is that null means unset, while unknown and empty values
 * count as set.
 */
#include "internal/framework/schema_validation.h"

#include <gtest/gtest.h>

namespace vantle::framework {
namespace {

const char kMissingSummary[] = "Missing Configuration for Required Attribute";
const char kReadOnlySummary[] = "Invalid Configuration for Read-Only Attribute";

// Adjacent literals join with nothing between them, so the spaces at the ends of the pieces are
// part of the expected text.
std::string MissingDetail(const std::string& name) {
  return "Must set a configuration value for the " + name +
         " attribute as the provider has marked it as required.\n\nRefer to the provider "
         "documentation or "
         "contact the provider developers for additional information about configurable attributes "
         "that are "
         "required.";
}

const char kReadOnlyDetail[] =
    "Cannot set value for this attribute as the provider has marked it as read-only. Remove the "
    "configuration "
    "line setting the value.\n\nRefer to the provider documentation or contact the provider "
    "developers for "
    "additional information about configurable and read-only attributes that are supported.";

// The attribute that is computed but not optional is the read-only one in these tests; the two
// required ones must be set.
Schema BlockSchema() {
  return Schema{
      .attributes = {
          {"environment", {.type = Type::String(), .required = true}},
          {"folder", {.type = Type::String(), .optional = true}},
          {"project", {.type = Type::String(), .required = true}},
          {"values", {.type = Type::Map(Type::String()), .computed = true, .sensitive = true}},
      }};
}

// Attributes in byte order of their names: environment, folder, project, values.
Value Block(Value environment, Value project, Value values) {
  // Values are matched to attributes by position, so this order must follow the sorted names. The
  // optional folder is null in every block built here, which also shows that leaving it out draws
  // no diagnostic.
  return Value::Object(
      BlockSchema().ObjectType(),
      {std::move(environment), Value::Null(Type::String()), std::move(project), std::move(values)});
}

TEST(ValidateConfigTest, SetRequiredAndUnsetReadOnlyPass) {
  Value null_map = Value::Null(Type::Map(Type::String()));
  // The empty project passes because the required check asks for non-null, not for non-empty text.
  EXPECT_TRUE(ValidateConfig(BlockSchema(), Block(Value::String("e"), Value::String(""), null_map))
                  .empty());
  // Unknown counts as set.
  EXPECT_TRUE(ValidateConfig(BlockSchema(),
                             Block(Value::Unknown(Type::String()), Value::String("p"), null_map))
                  .empty());
}

TEST(ValidateConfigTest, EachViolationIsAnErrorOnItsAttribute) {
  // Both required attributes are null and the read-only one is unknown. Unknown counts as set,
  // which satisfies a required attribute but breaks a read-only one, giving 2 + 1 = 3 errors.
  Diagnostics diagnostics =
      ValidateConfig(BlockSchema(), Block(Value::Null(Type::String()), Value::Null(Type::String()),
                                          Value::Unknown(Type::Map(Type::String()))));
  ASSERT_EQ(diagnostics.size(), 3u);
  EXPECT_EQ(diagnostics[0],
            (Diagnostic{Severity::kError, kMissingSummary, MissingDetail("environment"),
                        AttributePath::Root("environment")}));
  EXPECT_EQ(diagnostics[1], (Diagnostic{Severity::kError, kMissingSummary, MissingDetail("project"),
                                        AttributePath::Root("project")}));
  EXPECT_EQ(diagnostics[2], (Diagnostic{Severity::kError, kReadOnlySummary, kReadOnlyDetail,
                                        AttributePath::Root("values")}));
}

TEST(ValidateConfigTest, KnownReadOnlyValueIsRejectedEvenWhenEmpty) {
  // A map without entries is still a known value, so it differs from null and counts as set.
  Diagnostics diagnostics = ValidateConfig(
      BlockSchema(), Block(Value::String("e"), Value::String("p"), Value::Map(Type::String(), {})));
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0].summary, kReadOnlySummary);
}

TEST(ValidateConfigTest, NullBlockMissesEveryRequiredAttribute) {
  // A null block has no attribute values to read, so each attribute is treated as null: the two
  // required ones are reported, and the read-only one is not.
  Diagnostics diagnostics = ValidateConfig(BlockSchema(), Value::Null(BlockSchema().ObjectType()));
  ASSERT_EQ(diagnostics.size(), 2u);
  EXPECT_EQ(diagnostics[0].path, AttributePath::Root("environment"));
  EXPECT_EQ(diagnostics[1].path, AttributePath::Root("project"));
}

}  // namespace
}  // namespace vantle::framework
