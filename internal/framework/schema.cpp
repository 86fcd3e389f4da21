/*
 * Derives a block's object type from its schema by pairing each attribute's name with its type.
 */
#include "internal/framework/schema.h"

namespace vantle::framework {

Type Schema::ObjectType() const {
  Type::AttributeTypes types;
  types.reserve(attributes.size());
  for (const auto& [name, attribute] : attributes) types.emplace_back(name, attribute.type);
  return Type::Object(std::move(types));
}

}  // namespace vantle::framework
