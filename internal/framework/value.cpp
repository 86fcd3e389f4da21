/*
 * Implements values as a type, a state and a variant payload. The factories put in the payload
 * that fits the type, and null or unknown values carry none, so the payload accessors work only
 * after the state and type have been checked. Known string maps come in two forms: a plain list of
 * entries, or a compact map of views that is expanded into such a list the first time entries are
 * asked for. Size, equality and the wholly-known test avoid that expansion where they can.
 */
#include "internal/framework/value.h"

#include <algorithm>
#include <cassert>
#include <mutex>

namespace vantle::framework {

// Shared by all copies of a compact value, so an expansion made through one copy serves the
// others. The expansion members are mutable because the payload is held as const.
struct Value::Compact {
  explicit Compact(std::shared_ptr<const StringMap> strings) : map(std::move(strings)) {}
  const std::shared_ptr<const StringMap> map;
  mutable std::once_flag expanded_once;
  mutable MapEntries expanded;
};

namespace {

using Entry = std::pair<std::string, Value>;

// Pointers to the entries in key order, so that two maps compare without regard to order.
std::vector<const Entry*> SortedByKey(const Value::MapEntries& entries) {
  std::vector<const Entry*> sorted;
  sorted.reserve(entries.size());
  for (const Entry& entry : entries) sorted.push_back(&entry);
  std::sort(sorted.begin(), sorted.end(),
            [](const Entry* a, const Entry* b) { return a->first < b->first; });
  return sorted;
}

bool SameEntries(const Value::MapEntries& a, const Value::MapEntries& b) {
  // The sizes must match first: std::equal below reads as many elements from the second list as
  // the first one has.
  if (a.size() != b.size()) return false;
  std::vector<const Entry*> sorted_a = SortedByKey(a);
  std::vector<const Entry*> sorted_b = SortedByKey(b);
  return std::equal(sorted_a.begin(), sorted_a.end(), sorted_b.begin(),
                    [](const Entry* x, const Entry* y) { return *x == *y; });
}

// The same for two compact maps, without building their entries.
bool SameEntries(const StringMap& a, const StringMap& b) {
  if (a.size() != b.size()) return false;
  auto sorted = [](const StringMap& map) {
    // Copies the pairs of views, not the text, and sorts the copy because the map itself is
    // immutable. With unique keys the key alone decides the order, so {b:2, a:1} and {a:1, b:2}
    // sort to the same list.
    std::vector<StringMap::Entry> entries = map.entries();
    std::sort(entries.begin(), entries.end());
    return entries;
  };
  return sorted(a) == sorted(b);
}

bool SameMaps(const Value& a, const Value& b) {
  if (a.size() != b.size()) return false;
  // Two compact maps compare through their views. In a mixed pair the compact side is expanded by
  // entries() below and keeps the built list afterwards.
  if (a.compact() != nullptr && b.compact() != nullptr) {
    return a.compact() == b.compact() || SameEntries(*a.compact(), *b.compact());
  }
  // Copies of one value share a single list, so equal addresses settle the answer without sorting.
  return &a.entries() == &b.entries() || SameEntries(a.entries(), b.entries());
}

}  // namespace

Value Value::Null(Type type) { return Value(std::move(type), State::kNull, std::monostate{}); }

Value Value::Unknown(Type type) {
  return Value(std::move(type), State::kUnknown, std::monostate{});
}

Value Value::String(std::string text) {
  return Value(Type::String(), State::kKnown, std::move(text));
}

Value Value::Bool(bool truth) { return Value(Type::Bool(), State::kKnown, truth); }

Value Value::Map(Type element, MapEntries entries) {
  return Value(Type::Map(std::move(element)), State::kKnown,
               std::make_shared<const MapEntries>(std::move(entries)));
}

Value Value::CompactMap(std::shared_ptr<const StringMap> map) {
  return Value(Type::Map(Type::String()), State::kKnown,
               std::make_shared<const Compact>(std::move(map)));
}

Value Value::Object(Type object, std::vector<Value> attributes) {
  assert(object.IsObject() && object.attributes().size() == attributes.size());
  return Value(std::move(object), State::kKnown,
               std::make_shared<const std::vector<Value>>(std::move(attributes)));
}

bool Value::IsWhollyKnown() const {
  // A null value counts as wholly known and an unknown one does not; neither has a payload to look
  // into.
  if (!IsKnown()) return !IsUnknown();
  auto wholly_known = [](const Value& inner) { return inner.IsWhollyKnown(); };
  switch (type_.kind()) {
    case Type::Kind::kMap:
      // A compact map holds known strings only.
      return compact() != nullptr ||
             std::all_of(entries().begin(), entries().end(),
                         [&](const auto& entry) { return wholly_known(entry.second); });
    case Type::Kind::kObject:
      return std::all_of(attributes().begin(), attributes().end(), wholly_known);
    default:
      return true;
  }
}

// std::get throws std::bad_variant_access when the payload is of another kind, as it is for a null
// or unknown string.
const std::string& Value::text() const { return std::get<std::string>(payload_); }

bool Value::truth() const { return std::get<bool>(payload_); }

std::size_t Value::size() const {
  const StringMap* strings = compact();
  return strings != nullptr ? strings->size() : entries().size();
}

const StringMap* Value::compact() const {
  // get_if yields nullptr for any other payload, which is how a plain map is told from a compact
  // one.
  const auto* held = std::get_if<std::shared_ptr<const Compact>>(&payload_);
  return held != nullptr ? (*held)->map.get() : nullptr;
}

const Value::MapEntries& Value::entries() const {
  const auto* held = std::get_if<std::shared_ptr<const Compact>>(&payload_);
  if (held == nullptr) return *std::get<std::shared_ptr<const MapEntries>>(payload_);
  const Compact& compact = **held;
  // Threads may share this payload, so call_once lets one of them build the list while the others
  // wait. The list does not change afterwards, and references to it hold for as long as some copy
  // of the value keeps the payload alive.
  std::call_once(compact.expanded_once, [&compact] {
    compact.expanded.reserve(compact.map->size());
    for (const auto& [key, text] : compact.map->entries()) {
      compact.expanded.emplace_back(std::string(key), Value::String(std::string(text)));
    }
  });
  return compact.expanded;
}

const std::vector<Value>& Value::attributes() const {
  return *std::get<std::shared_ptr<const std::vector<Value>>>(payload_);
}

const Value* Value::Attribute(std::string_view name) const {
  std::optional<std::size_t> index = type_.AttributeIndex(name);
  // The type's attributes and the values run in parallel: in an object of "a" and "b", the name
  // "b" has index 1 and selects the second value.
  return index ? &attributes()[*index] : nullptr;
}

bool operator==(const Value& a, const Value& b) {
  // The type counts even without a payload: a null string differs from a null bool, while two
  // unknowns of the same type are equal.
  if (a.state_ != b.state_ || !(a.type_ == b.type_)) return false;
  if (!a.IsKnown()) return true;
  switch (a.type_.kind()) {
    case Type::Kind::kString:
      return a.text() == b.text();
    case Type::Kind::kBool:
      return a.truth() == b.truth();
    case Type::Kind::kMap:
      return SameMaps(a, b);
    case Type::Kind::kObject:
      // Equal types imply the same attribute order, so the values can be compared position by
      // position, each through this operator again.
      return a.attributes() == b.attributes();
  }
  return false;
}

}  // namespace vantle::framework
