// Typed attribute values for provider models: String, Bool and Map, each null, unknown or known,
// with the accessors a provider reads them through. Plain values with shared immutable payloads:
// cheap to copy, safe to read from any thread, not safe for concurrent assignment.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/framework/diagnostics.h"
#include "internal/framework/value.h"

namespace vantle::types {

class String {
 public:
  // A null string.
  String() = default;
  explicit String(framework::Value value) : value_(std::move(value)) {}

  // Only a null value counts as null; an unknown one does not.
  bool IsNull() const { return value_.IsNull(); }
  bool IsUnknown() const { return value_.IsUnknown(); }
  // The text; the empty string when null or unknown.
  const std::string& ValueString() const;

  const framework::Value& ToValue() const { return value_; }
  // The typed view of `value`, or nothing when it is not a string.
  static std::optional<String> FromValue(const framework::Value& value);

  friend bool operator==(const String&, const String&) = default;

 private:
  framework::Value value_ = framework::Value::Null(framework::Type::String());
};

class Bool {
 public:
  // A null bool.
  Bool() = default;
  explicit Bool(framework::Value value) : value_(std::move(value)) {}

  bool IsNull() const { return value_.IsNull(); }
  bool IsUnknown() const { return value_.IsUnknown(); }
  // The truth; false when null or unknown.
  bool ValueBool() const { return value_.IsKnown() && value_.truth(); }

  const framework::Value& ToValue() const { return value_; }
  // The typed view of `value`, or nothing when it is not a bool.
  static std::optional<Bool> FromValue(const framework::Value& value);

  friend bool operator==(const Bool&, const Bool&) = default;

 private:
  framework::Value value_ = framework::Value::Null(framework::Type::Bool());
};

class Map {
 public:
  // A null map of strings.
  Map() = default;
  // REQUIRES: value.type().IsMap().
  explicit Map(framework::Value value) : value_(std::move(value)) {}

  bool IsNull() const { return value_.IsNull(); }
  bool IsUnknown() const { return value_.IsUnknown(); }
  const framework::Type& ElementType() const { return value_.type().element(); }
  // The entries; none when null or unknown.
  const framework::Value::MapEntries& Elements() const;

  const framework::Value& ToValue() const { return value_; }
  // The typed view of `value`, or nothing when it is not a map.
  static std::optional<Map> FromValue(const framework::Value& value);

  friend bool operator==(const Map&, const Map&) = default;

 private:
  framework::Value value_ = framework::Value::Null(framework::Type::Map(framework::Type::String()));
};

String StringNull();
String StringUnknown();
String StringValue(std::string text);
Bool BoolNull();
Bool BoolUnknown();
Bool BoolValue(bool truth);
Map MapNull(framework::Type element);
Map MapUnknown(framework::Type element);

struct MapValueFromResult {
  Map value{};
  framework::Diagnostics diagnostics{};
};

// A map value of element type `element` from string entries, which are moved, not copied: absent
// entries give a null map, present ones (even none) a known map with one known string per entry.
// An element type other than string is an error diagnostic and gives a null map.
// REQUIRES: keys are unique.
MapValueFromResult MapValueFrom(
    const framework::Type& element,
    std::optional<std::vector<std::pair<std::string, std::string>>> entries);

// The same from entries that view text in `storage`, kept as they are (no text is copied); the map
// keeps `storage` alive. REQUIRES: keys are unique.
MapValueFromResult MapValueFrom(
    const framework::Type& element,
    std::optional<std::vector<std::pair<std::string_view, std::string_view>>> entries,
    std::shared_ptr<const void> storage);

}  // namespace vantle::types
