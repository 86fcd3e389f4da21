// Conversion of framework schemas to tfplugin6.Schema, as Terraform receives them: attributes in
// ascending byte order of their names, types as JSON type text, descriptions as markdown. Pure
// functions, safe from any thread.
#pragma once

#include "internal/framework/schema.h"
#include "tfplugin6.pb.h"

namespace vantle::protocol {

// Writes `schema` into `out`.
void SchemaToProto(const framework::Schema& schema, tfplugin6::Schema* out);

}  // namespace vantle::protocol
