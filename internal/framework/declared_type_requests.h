// The requests and responses through which the framework asks each type a provider declares (a
// data source or an ephemeral resource) for its type name and schema, and hands it the provider's
// data. Every kind is asked the same way, so they share these plain values.
#pragma once

#include <string>

#include "internal/framework/diagnostics.h"
#include "internal/framework/provider_data.h"
#include "internal/framework/schema.h"

namespace vantle::framework {

struct DeclaredTypeMetadataRequest {
  // The provider's own type name, e.g. "vantle".
  std::string provider_type_name{};
};

struct DeclaredTypeMetadataResponse {
  std::string type_name{};
};

struct DeclaredTypeSchemaRequest {};

struct DeclaredTypeSchemaResponse {
  Schema schema{};
  Diagnostics diagnostics{};
};

struct DeclaredTypeConfigureRequest {
  // What the provider's Configure handed on for this kind of type; holds nothing until the
  // provider has been configured successfully.
  ProviderData provider_data{};
};

struct DeclaredTypeConfigureResponse {
  Diagnostics diagnostics{};
};

}  // namespace vantle::framework
