// A Terraform value: a Type and one of three states (null, unknown, known) with, when known, its
// payload: the text of a string, the truth of a bool, the entries of a map or the attributes of an
// object. A map of known strings may be held compactly (StringMap) instead of one Value per entry.
// Immutable once made; map and object payloads are shared between copies, so a copy is O(1) and a
// Value is safe to read from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "internal/framework/string_map.h"
#include "internal/framework/type.h"

namespace vantle::framework {

class Value {
 public:
  enum class State : unsigned char { kNull, kUnknown, kKnown };
  using MapEntries = std::vector<std::pair<std::string, Value>>;

  // A null string.
  Value() = default;
  static Value Null(Type type);
  static Value Unknown(Type type);
  static Value String(std::string text);
  static Value Bool(bool truth);
  // A known map. Entries keep the given order; map equality ignores it.
  // REQUIRES: keys are unique and every entry's value has type `element`.
  static Value Map(Type element, MapEntries entries);
  // A known map of strings held compactly; equal to the Map of the same entries.
  static Value CompactMap(std::shared_ptr<const StringMap> map);
  // A known object. REQUIRES: object.IsObject(); `attributes` holds one value per attribute of
  // `object`, in the type's order (ascending byte order of names), each of that attribute's type.
  static Value Object(Type object, std::vector<Value> attributes);

  const Type& type() const { return type_; }
  State state() const { return state_; }
  bool IsNull() const { return state_ == State::kNull; }
  bool IsUnknown() const { return state_ == State::kUnknown; }
  bool IsKnown() const { return state_ == State::kKnown; }
  // Not unknown, and nothing inside it (map entry, object attribute) is either. A null value is.
  bool IsWhollyKnown() const;

  // REQUIRES: IsKnown() and type().IsString().
  const std::string& text() const;
  // REQUIRES: IsKnown() and type().IsBool().
  bool truth() const;
  // The number of entries. REQUIRES: IsKnown() and type().IsMap().
  std::size_t size() const;
  // The entries of a map made by CompactMap, else nullptr. REQUIRES: IsKnown() and type().IsMap().
  const StringMap* compact() const;
  // REQUIRES: IsKnown() and type().IsMap(). A compact map builds them on first use, once.
  const MapEntries& entries() const;
  // In the type's attribute order. REQUIRES: IsKnown() and type().IsObject().
  const std::vector<Value>& attributes() const;
  // The named attribute's value, or nullptr when the object type has no such attribute.
  // REQUIRES: IsKnown() and type().IsObject().
  const Value* Attribute(std::string_view name) const;

  // Same type, same state and, when known, the same payload (maps compared as sets of entries).
  friend bool operator==(const Value& a, const Value& b);

 private:
  struct Compact;  // a StringMap and the entries built from it on demand
  using Payload =
      std::variant<std::monostate, std::string, bool, std::shared_ptr<const MapEntries>,
                   std::shared_ptr<const std::vector<Value>>, std::shared_ptr<const Compact>>;
  Value(Type type, State state, Payload payload)
      : type_(std::move(type)), state_(state), payload_(std::move(payload)) {}

  Type type_;
  State state_ = State::kNull;
  Payload payload_;
};

}  // namespace vantle::framework
