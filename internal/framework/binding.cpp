/*
 * Builds the diagnostics for a model that does not fit an object type. ReadConfig and WriteState
 * call MatchNames before touching any field, then report trouble with single attributes through
 * UnreadableAttribute and CheckType. All the errors take their shared wording from
 * ConversionError.
 */
#include "internal/framework/binding.h"

#include <algorithm>
#include <string>

namespace vantle::framework::binding_internal {

namespace {

// The names joined by ", ", for messages.
std::string JoinNames(const std::vector<std::string_view>& names) {
  std::string out;
  for (std::string_view name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

}  // namespace

// Adds the closing period itself, so `problem` is passed without one.
Diagnostic ConversionError(std::string_view problem) {
  return Diagnostic{Severity::kError, "Value Conversion Error",
                    "An unexpected error was encountered trying to convert between a value and the "
                    "provider's model. This is always an error in the provider. Please report the "
                    "following to the provider developer:\n\n" +
                        std::string(problem) + ".",
                    std::nullopt};
}

std::optional<Diagnostic> MatchNames(const Type& object,
                                     std::vector<std::string_view> field_names) {
  // Sorting this function's own copy lets a model list its fields in any order; the comparison and
  // both set differences rely on attributes() being in ascending order of name.
  std::sort(field_names.begin(), field_names.end());
  std::vector<std::string_view> attribute_names;
  for (const auto& attribute : object.attributes()) attribute_names.emplace_back(attribute.first);
  // Callers depend on this result: after it they dereference each field's attribute lookup without
  // a check.
  if (field_names == attribute_names) return std::nullopt;

  std::vector<std::string_view> fields_only, attributes_only;
  std::set_difference(field_names.begin(), field_names.end(), attribute_names.begin(),
                      attribute_names.end(), std::back_inserter(fields_only));
  std::set_difference(attribute_names.begin(), attribute_names.end(), field_names.begin(),
                      field_names.end(), std::back_inserter(attributes_only));
  // For fields name, project and attributes project, region, the text gains "the model has fields
  // for no attribute: name" and then "the object has attributes for no field: region".
  std::string problem = "mismatch between model and object";
  if (!fields_only.empty())
    problem += ": the model has fields for no attribute: " + JoinNames(fields_only);
  if (!attributes_only.empty())
    problem += ": the object has attributes for no field: " + JoinNames(attributes_only);
  if (fields_only.empty() && attributes_only.empty()) problem += ": a field name is bound twice";
  return ConversionError(problem);
}

Diagnostic UnreadableAttribute(std::string_view name, const Type& type) {
  return ConversionError("the model's field for attribute " + std::string(name) +
                         " cannot hold a " + type.FriendlyName() + " value");
}

std::optional<Diagnostic> CheckType(std::string_view name, const Value& value, const Type& type) {
  // The types must be equal; nothing is converted here.
  if (value.type() == type) return std::nullopt;
  return ConversionError("the model's field for attribute " + std::string(name) + " holds a " +
                         value.type().FriendlyName() + " value where the schema has " +
                         type.FriendlyName());
}

}  // namespace vantle::framework::binding_internal
