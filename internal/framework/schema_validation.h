// Checking a block's configuration against its schema: required attributes must be set and
// read-only (computed only) attributes must not be. Pure functions, safe from any thread.
#pragma once

#include "internal/framework/diagnostics.h"
#include "internal/framework/schema.h"
#include "internal/framework/value.h"

namespace vantle::framework {

// One attribute error per violation, with the attribute's path, in the order of the schema's
// attributes. REQUIRES: config is of schema.ObjectType().
Diagnostics ValidateConfig(const Schema& schema, const Value& config);

}  // namespace vantle::framework
