// Terraform's msgpack encoding of values, as its type system writes them: an object is a map from
// attribute name to value, a map a map from key to value, null is nil, and an unknown value is an
// extension (type 0, or type 12 carrying refinements, which are checked and dropped). Pure
// functions, safe from any thread.
#pragma once

#include <absl/status/statusor.h>

#include <string>
#include <string_view>

#include "internal/framework/type.h"
#include "internal/framework/value.h"

namespace vantle::protocol {

// Decodes `bytes`, which must hold exactly one value of `type`. An attribute missing from an
// object decodes as null; an attribute the type lacks, a value of the wrong kind, a duplicate
// key, truncated bytes or bytes after the value are errors: an InvalidArgument status with the
// text of what was wrong (ResourceExhausted for a value too large to hold).
absl::StatusOr<framework::Value> DecodeMsgpack(std::string_view bytes, const framework::Type& type);

// Appends the encoding of `value` to `out` (unknown values as extension type 0).
void EncodeMsgpack(const framework::Value& value, std::string& out);

}  // namespace vantle::protocol
