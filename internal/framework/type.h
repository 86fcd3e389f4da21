// A Terraform value type as this framework needs it: string, bool, map of an element type, and
// object of named attribute types. Immutable once made; copies share their parts, so a Type is
// cheap to copy and safe to read from any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantle::framework {

class Type {
 public:
  enum class Kind { kString, kBool, kMap, kObject };
  using AttributeTypes = std::vector<std::pair<std::string, Type>>;

  // The string type; also what a default-constructed Type is.
  Type() = default;
  static Type String();
  static Type Bool();
  static Type Map(Type element);
  // Attributes are kept in ascending byte order of their names.
  // REQUIRES: names are unique.
  static Type Object(AttributeTypes attributes);

  Kind kind() const { return kind_; }
  bool IsString() const { return kind_ == Kind::kString; }
  bool IsBool() const { return kind_ == Kind::kBool; }
  bool IsMap() const { return kind_ == Kind::kMap; }
  bool IsObject() const { return kind_ == Kind::kObject; }

  // REQUIRES: IsMap().
  const Type& element() const;
  // The attributes in ascending byte order of their names. REQUIRES: IsObject().
  const AttributeTypes& attributes() const;
  // Position of the named attribute in attributes(), if the object has it. REQUIRES: IsObject().
  std::optional<std::size_t> AttributeIndex(std::string_view name) const;

  // Terraform's JSON type text: "string", "bool", ["map","string"], ["object",{"a":"string"}].
  std::string JsonText() const;
  // A short human form for messages: string, bool, map of string, object.
  std::string FriendlyName() const;

  friend bool operator==(const Type& a, const Type& b);

 private:
  struct Parts;
  Type(Kind kind, std::shared_ptr<const Parts> parts) : kind_(kind), parts_(std::move(parts)) {}

  Kind kind_ = Kind::kString;
  // Null for string and bool, so copying a primitive type touches no reference count.
  std::shared_ptr<const Parts> parts_;
};

}  // namespace vantle::framework
