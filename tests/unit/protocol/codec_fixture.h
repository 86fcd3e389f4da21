// The value type both codec tests decode against, and helpers to build expected values.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/framework/type.h"
#include "internal/framework/value.h"

namespace vantle::protocol::testing {

using framework::Type;
using framework::Value;

// object{endpoint: string, flag: bool, nested: object{a: string}, values: map of string}
inline Type NestedType() { return Type::Object({{"a", Type::String()}}); }
inline Type BlockType() {
  return Type::Object({{"values", Type::Map(Type::String())},
                       {"endpoint", Type::String()},
                       {"flag", Type::Bool()},
                       {"nested", NestedType()}});
}

// A block value: attributes not named are null.
inline Value Block(std::vector<std::pair<std::string, Value>> set) {
  Type type = BlockType();
  std::vector<Value> attributes;
  for (const auto& [name, attribute_type] : type.attributes()) {
    Value value = Value::Null(attribute_type);
    for (auto& [set_name, set_value] : set) {
      if (set_name == name) value = set_value;
    }
    attributes.push_back(value);
  }
  return Value::Object(type, std::move(attributes));
}

inline Value StringMap(Value::MapEntries entries) {
  return Value::Map(Type::String(), std::move(entries));
}

}  // namespace vantle::protocol::testing
