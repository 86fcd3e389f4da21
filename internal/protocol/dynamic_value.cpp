/*
 * Picks the encoding of a DynamicValue: reading accepts msgpack or JSON, while writing produces
 * msgpack.
 */
#include "internal/protocol/dynamic_value.h"

#include "internal/protocol/json_value.h"
#include "internal/protocol/msgpack_value.h"

namespace vantle::protocol {

std::optional<RawValue> RawValueFromProto(bool present, const tfplugin6::DynamicValue& value) {
  if (!present) return std::nullopt;
  return RawValue{value.msgpack(), value.json()};
}

absl::StatusOr<framework::Value> DecodeRawValue(const RawValue& raw, const framework::Type& type) {
  // Msgpack is tried first, so when both forms are set the JSON bytes are not looked at.
  if (!raw.msgpack.empty()) return DecodeMsgpack(raw.msgpack, type);
  if (!raw.json.empty()) return DecodeJson(raw.json, type);
  return absl::InvalidArgumentError("the value carries neither msgpack nor JSON data");
}

void ValueToProto(const framework::Value& value, tfplugin6::DynamicValue* out) {
  EncodeMsgpack(value, *out->mutable_msgpack());
}

}  // namespace vantle::protocol
