// Terraform's JSON encoding of values, the other form a DynamicValue may carry: an object or a map
// is a JSON object, a string a JSON string, a bool true or false, null is null. JSON has no form
// for unknown values. Pure functions, safe from any thread.
#pragma once

#include <absl/status/statusor.h>

#include <string_view>

#include "internal/framework/type.h"
#include "internal/framework/value.h"

namespace vantle::protocol {

// Decodes `bytes`, which must hold exactly one JSON value of `type` (blanks around it allowed). An
// attribute missing from an object decodes as null; an attribute the type lacks, a value of the
// wrong kind, a duplicate key, malformed JSON or anything after the value are errors: an
// InvalidArgument status with the text of what was wrong.
absl::StatusOr<framework::Value> DecodeJson(std::string_view bytes, const framework::Type& type);

}  // namespace vantle::protocol
