/*
 * Checks a configuration block against its schema by testing each attribute once for null and
 * judging that result against its flags. A required attribute fails when null, a read-only one
 * when not null, so one attribute gives at most one error. Findings are collected instead of
 * stopping at the first, and an empty result means no violation.
 */
#include "internal/framework/schema_validation.h"

#include <string>

namespace vantle::framework {

namespace {

// Null when the whole block is null or the attribute's own value is.
bool IsNullIn(const Value& config, const std::string& name) {
  if (config.IsNull()) return true;
  // Looking up an attribute requires a known block, so an unknown one returns first, with its
  // attributes counted as not null.
  if (config.IsUnknown()) return false;
  const Value* value = config.Attribute(name);
  return value == nullptr || value->IsNull();
}

}  // namespace

Diagnostics ValidateConfig(const Schema& schema, const Value& config) {
  Diagnostics diagnostics;
  for (const auto& [name, attribute] : schema.attributes) {
    bool is_null = IsNullIn(config, name);
    if (attribute.required && is_null) {
      diagnostics.AddAttributeError(
          AttributePath::Root(name), "Missing Configuration for Required Attribute",
          "Must set a configuration value for the " + name +
              " attribute as the provider has marked it as required.\n\n"
              "Refer to the provider documentation or contact the provider developers for "
              "additional "
              "information about configurable attributes that are required.");
    }
    // Optional together with computed is not read-only: the configuration may set such an
    // attribute or leave it null.
    bool read_only = attribute.computed && !attribute.required && !attribute.optional;
    if (read_only && !is_null) {
      diagnostics.AddAttributeError(
          AttributePath::Root(name), "Invalid Configuration for Read-Only Attribute",
          "Cannot set value for this attribute as the provider has marked it as read-only. Remove "
          "the "
          "configuration line setting the value.\n\n"
          "Refer to the provider documentation or contact the provider developers for additional "
          "information about configurable and read-only attributes that are supported.");
    }
  }
  return diagnostics;
}

}  // namespace vantle::framework
