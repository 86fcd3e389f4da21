#include "internal/framework/model_types.h"

namespace vantle::types {

using framework::Type;
using framework::Value;

const std::string& String::ValueString() const {
  static const std::string kEmpty;
  return value_.IsKnown() ? value_.text() : kEmpty;
}

std::optional<String> String::FromValue(const Value& value) {
  if (!value.type().IsString()) return std::nullopt;
  return String(value);
}

std::optional<Bool> Bool::FromValue(const Value& value) {
  if (!value.type().IsBool()) return std::nullopt;
  return Bool(value);
}

const Value::MapEntries& Map::Elements() const {
  static const Value::MapEntries kNone;
  return value_.IsKnown() ? value_.entries() : kNone;
}

std::optional<Map> Map::FromValue(const Value& value) {
  if (!value.type().IsMap()) return std::nullopt;
  return Map(value);
}

String StringNull() { return String(); }
String StringUnknown() { return String(Value::Unknown(Type::String())); }
String StringValue(std::string text) { return String(Value::String(std::move(text))); }
Bool BoolNull() { return Bool(); }
Bool BoolUnknown() { return Bool(Value::Unknown(Type::Bool())); }
Bool BoolValue(bool truth) { return Bool(Value::Bool(truth)); }
Map MapNull(Type element) { return Map(Value::Null(Type::Map(std::move(element)))); }
Map MapUnknown(Type element) { return Map(Value::Unknown(Type::Map(std::move(element)))); }

namespace {

// A null map of `element`, with an error when `element` cannot hold strings.
MapValueFromResult NullOrUnfit(const Type& element) {
  MapValueFromResult result{MapNull(element), {}};
  if (!element.IsString()) {
    result.diagnostics.AddError(
        "Value Conversion Error",
        "An unexpected error was encountered trying to build a map value. This is always an error "
        "in the "
        "provider. Please report the following to the provider developer:\n\n"
        "cannot hold string elements in a map of " +
            element.FriendlyName() + ".");
  }
  return result;
}

}  // namespace

MapValueFromResult MapValueFrom(
    const Type& element, std::optional<std::vector<std::pair<std::string, std::string>>> entries) {
  MapValueFromResult result = NullOrUnfit(element);
  if (result.diagnostics.HasError() || !entries) return result;
  Value::MapEntries elements;
  elements.reserve(entries->size());
  for (auto& [key, text] : *entries)
    elements.emplace_back(std::move(key), Value::String(std::move(text)));
  result.value = Map(Value::Map(element, std::move(elements)));
  return result;
}

MapValueFromResult MapValueFrom(
    const Type& element,
    std::optional<std::vector<std::pair<std::string_view, std::string_view>>> entries,
    std::shared_ptr<const void> storage) {
  MapValueFromResult result = NullOrUnfit(element);
  if (result.diagnostics.HasError() || !entries) return result;
  result.value = Map(Value::CompactMap(
      std::make_shared<const framework::StringMap>(std::move(*entries), std::move(storage))));
  return result;
}

}  // namespace vantle::types
