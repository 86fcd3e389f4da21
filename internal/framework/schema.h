// The schema of a block (the provider configuration or a data source): its attributes by name,
// with their types and flags, and its markdown description. A plain value, written by a provider's
// Schema operation and read-only afterwards; safe to read from any thread once built.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "internal/framework/type.h"

namespace vantle::framework {

// Every member has an initializer, so a designated initializer may leave any of them out.
struct Attribute {
  Type type{};
  bool required = false;
  bool optional = false;
  bool computed = false;
  bool sensitive = false;
  std::string markdown_description{};
};

struct Schema {
  std::string markdown_description{};
  // By name; std::string orders names by their bytes, which is the order Terraform receives.
  std::map<std::string, Attribute> attributes{};
  int64_t version = 0;

  // The object type of a block of this schema: one attribute type per attribute.
  Type ObjectType() const;
};

}  // namespace vantle::framework
