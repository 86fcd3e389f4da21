// Conversion of tfplugin6.DynamicValue, the wire form of a configuration or state, to and from
// framework values. A DynamicValue carries no type: the schema of the call supplies it when the
// value is decoded. Pure functions, safe from any thread.
#pragma once

#include <absl/status/statusor.h>

#include <optional>
#include <string_view>

#include "internal/framework/type.h"
#include "internal/framework/value.h"
#include "tfplugin6.pb.h"

namespace vantle::protocol {

// A DynamicValue's bytes, still undecoded. Views into the request message, valid while it lives.
struct RawValue {
  std::string_view msgpack;
  std::string_view json;
};

// The field's bytes, or nothing when the message does not carry the field.
std::optional<RawValue> RawValueFromProto(bool present, const tfplugin6::DynamicValue& value);

// Decodes the msgpack form, or the JSON form when only that is set, as a value of `type`; the
// status of what was wrong with the bytes otherwise.
absl::StatusOr<framework::Value> DecodeRawValue(const RawValue& raw, const framework::Type& type);

// Writes `value` into `out` in msgpack form.
void ValueToProto(const framework::Value& value, tfplugin6::DynamicValue* out);

}  // namespace vantle::protocol
