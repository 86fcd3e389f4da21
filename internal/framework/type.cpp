/*
 * Builds, compares and prints value types. A type is a kind plus, for maps and objects, a shared
 * immutable block holding the element type or the attributes. Objects are sorted by name when
 * built, and both the binary search by name and the pairwise comparison of two objects depend on
 * that order. Printing and comparison recurse through nested types down to string or bool.
 */
#include "internal/framework/type.h"

#include <algorithm>
#include <cassert>

namespace vantle::framework {

// Holds Type by value, which needs Type to be complete, so the class only declares this struct and
// reaches it through a pointer.
struct Type::Parts {
  Type element;               // maps
  AttributeTypes attributes;  // objects, sorted by name
};

namespace {

// Attribute names are identifiers in practice; quoting them properly keeps the text valid JSON
// whatever they hold.
void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and pass for control characters;
    // the cast keeps them out of that branch, so UTF-8 text is copied unchanged.
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  out += '"';
}

void AppendJsonText(std::string& out, const Type& type) {
  switch (type.kind()) {
    case Type::Kind::kString:
      out += "\"string\"";
      return;
    case Type::Kind::kBool:
      out += "\"bool\"";
      return;
    case Type::Kind::kMap:
      out += "[\"map\",";
      AppendJsonText(out, type.element());
      out += ']';
      return;
    case Type::Kind::kObject:
      out += "[\"object\",{";
      for (std::size_t i = 0; i < type.attributes().size(); ++i) {
        if (i > 0) out += ',';
        AppendJsonString(out, type.attributes()[i].first);
        out += ':';
        AppendJsonText(out, type.attributes()[i].second);
      }
      out += "}]";
      return;
  }
}

}  // namespace

Type Type::String() { return Type(Kind::kString, nullptr); }

Type Type::Bool() { return Type(Kind::kBool, nullptr); }

Type Type::Map(Type element) {
  return Type(Kind::kMap, std::make_shared<const Parts>(Parts{std::move(element), {}}));
}

Type Type::Object(AttributeTypes attributes) {
  std::sort(attributes.begin(), attributes.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  // The element is unused for objects and stays the default string type.
  return Type(Kind::kObject, std::make_shared<const Parts>(Parts{Type(), std::move(attributes)}));
}

const Type& Type::element() const {
  assert(IsMap());
  return parts_->element;
}

const Type::AttributeTypes& Type::attributes() const {
  assert(IsObject());
  return parts_->attributes;
}

std::optional<std::size_t> Type::AttributeIndex(std::string_view name) const {
  const AttributeTypes& all = attributes();
  // Finds the first name not less than the wanted one, which may be a different name: searching
  // "b" among "a" and "c" stops at "c", hence the equality check below.
  auto it = std::lower_bound(
      all.begin(), all.end(), name,
      [](const auto& attribute, std::string_view n) { return attribute.first < n; });
  if (it == all.end() || it->first != name) return std::nullopt;
  return static_cast<std::size_t>(it - all.begin());
}

std::string Type::JsonText() const {
  std::string out;
  AppendJsonText(out, *this);
  return out;
}

std::string Type::FriendlyName() const {
  switch (kind_) {
    case Kind::kString:
      return "string";
    case Kind::kBool:
      return "bool";
    case Kind::kMap:
      return "map of " + element().FriendlyName();
    case Kind::kObject:
      return "object";
  }
  return "";
}

bool operator==(const Type& a, const Type& b) {
  if (a.kind_ != b.kind_) return false;
  // Copies share one block and primitives have none, so both cases end here; separately built maps
  // or objects go on to compare contents.
  if (a.parts_ == b.parts_) return true;
  if (a.IsMap()) return a.element() == b.element();
  if (a.IsObject()) return a.attributes() == b.attributes();
  return true;
}

}  // namespace vantle::framework
