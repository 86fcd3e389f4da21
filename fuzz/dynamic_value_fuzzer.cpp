// Feeds arbitrary bytes, as a DynamicValue's msgpack or JSON form, to the value decoder against
// the data source's and the provider's configuration types. Besides not crashing: a decoded value
// has the asked type throughout, map keys are unique, and it survives encoding to msgpack and
// decoding again unchanged, with the same bytes the second time.
//
// Input: one byte; bit 0 picks the type (data source / provider), bit 1 the form (msgpack /
// JSON); the rest is the value's bytes.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "internal/framework/type.h"
#include "internal/framework/value.h"
#include "internal/protocol/dynamic_value.h"
#include "internal/protocol/msgpack_value.h"

namespace {

using vantle::framework::Type;
using vantle::framework::Value;

const Type& DataSourceType() {
  static const Type type = Type::Object({{"environment", Type::String()},
                                         {"folder", Type::String()},
                                         {"include_root", Type::Bool()},
                                         {"project", Type::String()},
                                         {"values", Type::Map(Type::String())}});
  return type;
}

const Type& ProviderType() {
  static const Type type = Type::Object({{"endpoint", Type::String()}, {"token", Type::String()}});
  return type;
}

void CheckShape(const Value& value, const Type& type) {
  FUZZ_CHECK(value.type() == type, "every part has the asked type");
  if (!value.IsKnown()) return;
  if (type.IsMap()) {
    std::set<std::string_view> keys;
    for (const auto& [key, element] : value.entries()) {
      FUZZ_CHECK(keys.insert(key).second, "map keys are unique");
      CheckShape(element, type.element());
    }
  } else if (type.IsObject()) {
    const auto& attributes = value.attributes();
    FUZZ_CHECK(attributes.size() == type.attributes().size(), "one value per attribute");
    for (size_t i = 0; i < attributes.size(); ++i) {
      CheckShape(attributes[i], type.attributes()[i].second);
    }
  }
}

void CheckRoundTrip(const Value& value, const Type& type) {
  std::string bytes;
  vantle::protocol::EncodeMsgpack(value, bytes);
  const absl::StatusOr<Value> again = vantle::protocol::DecodeMsgpack(bytes, type);
  FUZZ_CHECK(again.ok(), "an encoded value decodes");
  FUZZ_CHECK(*again == value, "an encoded value decodes to itself");
  std::string bytes_again;
  vantle::protocol::EncodeMsgpack(*again, bytes_again);
  FUZZ_CHECK(bytes_again == bytes, "encoding is stable");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Type& type = (data[0] & 1) ? ProviderType() : DataSourceType();
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  vantle::protocol::RawValue raw;
  (data[0] & 2 ? raw.json : raw.msgpack) = bytes;
  const absl::StatusOr<Value> result = vantle::protocol::DecodeRawValue(raw, type);
  if (!result.ok()) return 0;
  CheckShape(*result, type);
  CheckRoundTrip(*result, type);
  return 0;
}
