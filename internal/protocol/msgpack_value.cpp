/*
 * Converts msgpack bytes to typed framework values and back. Decoding takes two steps: UnpackOne
 * parses the bytes into a tree whose strings point into the input, then Decoder walks that tree
 * against the expected type, so both the bytes and the tree must live until the walk ends.
 * Encoding measures first and writes second: EncodedSize and Encode take the same branches over a
 * value, and a change to the form written by one has to be made in the other.
 */
#include "internal/protocol/msgpack_value.h"

#include <msgpack.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/protocol/value_path.h"
#include "internal/text/quote.h"

namespace vantle::protocol {
namespace {

using framework::Type;
using framework::Value;

// Encode writes this type for an unknown value; on reading, its payload is not looked at.
constexpr int8_t kUnknownExtension = 0;
// An unknown value with refinements (known prefix, length bounds, not null) in a map payload.
constexpr int8_t kRefinedUnknownExtension = 12;
// Far deeper than any schema nests; bounds the work a hostile input can cause.
constexpr std::size_t kMaxDepth = 64;

// Strings and extension payloads point into the input instead of being copied: the input
// outlives every msgpack object made from it.
bool ReferInput(msgpack::type::object_type, std::size_t, void*) { return true; }

// Unpacks exactly one msgpack object from `bytes` into `out`.
absl::Status UnpackOne(std::string_view bytes, msgpack::object_handle& out) {
  if (bytes.empty()) return absl::InvalidArgumentError("no msgpack data");
  // msgpack-cxx reserves room for all the elements a header announces before reading them, so
  // each count is capped at what the input could carry (an entry takes at least one byte).
  const std::size_t n = bytes.size();
  // The limits are, in order, for arrays, maps, strings, binaries, extensions and depth. A map
  // entry is a key and a value, at least two bytes, hence n / 2: a three-byte input announcing
  // 65535 entries is held to 1 and ends in size_overflow before room is reserved.
  const msgpack::unpack_limit limit(n, n / 2, n, n, n, kMaxDepth);
  std::size_t offset = 0;
  // The order of the handlers matters: depth_size_overflow derives from size_overflow, so if it
  // came later, deep nesting would be reported as a length that exceeds the input.
  try {
    out = msgpack::unpack(bytes.data(), n, offset, ReferInput, nullptr, limit);
  } catch (const msgpack::insufficient_bytes&) {
    return absl::InvalidArgumentError("truncated msgpack: the input ends inside a value");
  } catch (const msgpack::depth_size_overflow&) {
    return absl::InvalidArgumentError("msgpack value nested more than " +
                                      std::to_string(kMaxDepth) + " levels deep");
  } catch (const msgpack::size_overflow&) {
    return absl::InvalidArgumentError("truncated msgpack: a length exceeds the remaining input");
  } catch (const msgpack::parse_error&) {
    return absl::InvalidArgumentError("invalid msgpack: a byte that starts no msgpack value");
  } catch (const std::bad_alloc&) {
    return absl::ResourceExhaustedError("msgpack value too large to decode");
  }
  // unpack stops after the first object and leaves offset there. Two nil bytes, for example, give
  // offset 1 with n at 2, and are refused with one trailing byte.
  if (offset != n) {
    return absl::InvalidArgumentError("invalid msgpack: " + std::to_string(n - offset) +
                                      " trailing bytes after the value");
  }
  return absl::OkStatus();
}

// Used for error texts. Integers of either sign share one name, as msgpack splits them by sign and
// that means nothing to the reader of the message.
const char* KindName(const msgpack::object& o) {
  switch (o.type) {
    case msgpack::type::NIL:
      return "nil";
    case msgpack::type::BOOLEAN:
      return "bool";
    case msgpack::type::POSITIVE_INTEGER:
    case msgpack::type::NEGATIVE_INTEGER:
      return "integer";
    case msgpack::type::FLOAT32:
    case msgpack::type::FLOAT64:
      return "float";
    case msgpack::type::STR:
      return "string";
    case msgpack::type::BIN:
      return "binary";
    case msgpack::type::ARRAY:
      return "array";
    case msgpack::type::MAP:
      return "map";
    case msgpack::type::EXT:
      return "extension";
  }
  return "unknown";
}

// The text has no terminating zero, so its size must travel with it; the view is valid as long as
// the input is.
std::string_view AsView(const msgpack::object_str& s) { return {s.ptr, s.size}; }

// Walks an unpacked msgpack tree against the expected type, building the value. Maps of known
// strings are built compactly, viewing one copy of the input.
class Decoder {
 public:
  // `input` must be the very buffer the tree was unpacked from, not an equal copy, because InCopy
  // works out offsets by subtracting pointers.
  explicit Decoder(std::string_view input) : input_(input) {}

  // Decodes `o` as a value of `type` into `out`; on failure returns false and sets error().
  bool Decode(const msgpack::object& o, const Type& type, Value& out) {
    // Nil and extensions are settled before the type's kind is looked at, since a value of any
    // type may be null or unknown.
    if (o.type == msgpack::type::NIL) {
      out = Value::Null(type);
      return true;
    }
    if (o.type == msgpack::type::EXT) return DecodeUnknown(o.via.ext, type, out);
    switch (type.kind()) {
      case Type::Kind::kString:
        if (o.type != msgpack::type::STR) return WrongKind(o, type);
        out = Value::String(std::string(AsView(o.via.str)));
        return true;
      case Type::Kind::kBool:
        if (o.type != msgpack::type::BOOLEAN) return WrongKind(o, type);
        out = Value::Bool(o.via.boolean);
        return true;
      case Type::Kind::kMap:
        if (o.type != msgpack::type::MAP) return WrongKind(o, type);
        return DecodeMap(o.via.map, type, out);
      case Type::Kind::kObject:
        if (o.type != msgpack::type::MAP) return WrongKind(o, type);
        return DecodeObject(o.via.map, type, out);
    }
    return Fail("unsupported type");
  }

  const std::string& error() const { return error_; }

 private:
  // Builds the message from the path as it stands, so the callers that return false afterwards
  // need not pop their steps.
  bool Fail(std::string_view problem) {
    error_ = path_.Error(problem);
    return false;
  }

  bool WrongKind(const msgpack::object& o, const Type& type) {
    return Fail("expected " + type.FriendlyName() + ", got msgpack " + KindName(o));
  }

  // Refinements are checked to be one msgpack map and then dropped: the result is a plain unknown,
  // and encoding it again writes the unrefined form. The payload is itself msgpack, so it goes
  // through UnpackOne with limits drawn from its own size.
  bool DecodeUnknown(const msgpack::object_ext& ext, const Type& type, Value& out) {
    if (ext.type() == kRefinedUnknownExtension) {
      msgpack::object_handle refinements;
      if (!UnpackOne({ext.data(), ext.size}, refinements).ok() ||
          refinements.get().type != msgpack::type::MAP) {
        return Fail("unknown value with refinements that are not one msgpack map");
      }
    } else if (ext.type() != kUnknownExtension) {
      return Fail("unsupported msgpack extension type " + std::to_string(ext.type()));
    }
    out = Value::Unknown(type);
    return true;
  }

  // Checks values as well as keys: one nil or unknown value makes the map unfit for the compact
  // form, which holds plain texts.
  static bool AllStrings(const msgpack::object_map& map) {
    for (const msgpack::object_kv& kv : std::span(map.ptr, map.size)) {
      if (kv.key.type != msgpack::type::STR || kv.val.type != msgpack::type::STR) return false;
    }
    return true;
  }

  // The text of `s`, which points into the input, as a view of the decoder's copy of the input.
  std::string_view InCopy(const msgpack::object_str& s) {
    // The copy is made on first use and shared by later maps, so an input without such maps is not
    // copied whole. A string that starts 5 bytes into the input is viewed 5 bytes into the copy.
    if (!input_copy_) input_copy_ = std::make_shared<const std::string>(input_);
    return {input_copy_->data() + (s.ptr - input_.data()), s.size};
  }

  // Reads the string members of keys and values without checking their types, so AllStrings must
  // have returned true for this map.
  bool DecodeStringMap(const msgpack::object_map& map, Value& out) {
    std::vector<framework::StringMap::Entry> entries;
    entries.reserve(map.size);
    for (const msgpack::object_kv& kv : std::span(map.ptr, map.size)) {
      entries.emplace_back(InCopy(kv.key.via.str), InCopy(kv.val.via.str));
    }
    // Has to come before the entries are moved into the StringMap, because the message reads the
    // repeated key from them.
    if (auto repeated = framework::FindRepeatedKey(entries)) {
      return Fail("duplicate map key " + text::Quote(entries[*repeated].first));
    }
    // The map is handed input_copy_ along with its entries: the views point into that copy, which
    // must outlive this decoder and the caller's bytes.
    out = Value::CompactMap(
        std::make_shared<const framework::StringMap>(std::move(entries), input_copy_));
    return true;
  }

  bool DecodeMap(const msgpack::object_map& map, const Type& type, Value& out) {
    // An empty map takes the general path below, as does a map of strings with a null or unknown
    // among its values, such as {"a": nil}.
    if (type.element().IsString() && map.size > 0 && AllStrings(map)) {
      return DecodeStringMap(map, out);
    }
    Value::MapEntries entries;
    entries.reserve(map.size);
    // The set holds views into the input, which stay valid while the entries take their own copies
    // of the keys.
    std::unordered_set<std::string_view> keys;
    keys.reserve(map.size);
    for (const msgpack::object_kv& kv : std::span(map.ptr, map.size)) {
      if (kv.key.type != msgpack::type::STR) {
        return Fail(std::string("map key is msgpack ") + KindName(kv.key) + ", not string");
      }
      std::string_view key = AsView(kv.key.via.str);
      if (!keys.insert(key).second) return Fail("duplicate map key " + text::Quote(key));
      path_.PushKey(key);
      Value element;
      if (!Decode(kv.val, type.element(), element)) return false;
      // Reached on success alone, so that the next key's path starts from this map again.
      path_.Pop();
      entries.emplace_back(std::string(key), std::move(element));
    }
    out = Value::Map(type.element(), std::move(entries));
    return true;
  }

  bool DecodeObject(const msgpack::object_map& map, const Type& type, Value& out) {
    const Type::AttributeTypes& attribute_types = type.attributes();
    // One slot for each attribute of the type, filled by index, so the order of names in the input
    // does not matter. Slots not seen become typed nulls after the loop.
    std::vector<Value> attributes(attribute_types.size());
    std::vector<bool> seen(attribute_types.size(), false);
    for (const msgpack::object_kv& kv : std::span(map.ptr, map.size)) {
      if (kv.key.type != msgpack::type::STR) {
        return Fail(std::string("attribute name is msgpack ") + KindName(kv.key) + ", not string");
      }
      std::string_view name = AsView(kv.key.via.str);
      std::optional<std::size_t> index = type.AttributeIndex(name);
      if (!index) return Fail("unsupported attribute " + text::Quote(name));
      // The flag, not the decoded value, tells a repeat: an attribute given as nil has been seen
      // too.
      if (seen[*index]) return Fail("duplicate attribute " + text::Quote(name));
      seen[*index] = true;
      path_.PushAttribute(attribute_types[*index].first);
      if (!Decode(kv.val, attribute_types[*index].second, attributes[*index])) return false;
      path_.Pop();
    }
    for (std::size_t i = 0; i < attributes.size(); ++i) {
      if (!seen[i]) attributes[i] = Value::Null(attribute_types[i].second);
    }
    out = Value::Object(type, std::move(attributes));
    return true;
  }

  const std::string_view input_;
  std::shared_ptr<const std::string> input_copy_;  // made for the first map of strings
  ValuePath path_;
  std::string error_;
};

// Appends to a string whose capacity already holds the whole encoding: no growth, and no pass
// that fills the buffer before the encoding is written into it.
class BufferSink {
 public:
  // Keeps a reference, so the string must outlive the sink and the packer that writes to it. Bytes
  // already in the string are kept.
  explicit BufferSink(std::string& out) : out_(out) {}
  void write(const char* data, std::size_t size) { out_.append(data, size); }

 private:
  std::string& out_;
};

// The msgpack string headers: lengths up to 31 fit in the first byte, up to 255 take one length
// byte, up to 65535 two, and longer ones four. So 31 gives 1, 32 gives 2, 256 gives 3 and 65536
// gives 5.
std::size_t StrHeaderSize(std::size_t length) {
  return length < 32 ? 1 : length < 0x100 ? 2 : length < 0x10000 ? 3 : 5;
}

// Maps have no form with a single length byte, so the header goes from 1 byte at 15 entries
// straight to 3 at 16.
std::size_t MapHeaderSize(std::size_t count) { return count < 16 ? 1 : count < 0x10000 ? 3 : 5; }

// The exact size of the encoding, so the buffer is allocated once and written without checks.
std::size_t EncodedSize(const Value& value) {
  if (value.IsNull()) return 1;
  // One byte for the extension header, one for its type and one for the payload that Encode
  // writes.
  if (value.IsUnknown()) return 3;
  switch (value.type().kind()) {
    case Type::Kind::kString:
      return StrHeaderSize(value.text().size()) + value.text().size();
    case Type::Kind::kBool:
      return 1;
    case Type::Kind::kMap: {
      // A compact map is measured from its own entries, without making a Value for each text. In
      // the general form below, a map holding "a" with the value true takes 1 byte of map header,
      // 2 for the key and 1 for the bool: 4 in all.
      if (const framework::StringMap* strings = value.compact()) {
        std::size_t size = MapHeaderSize(strings->size());
        for (const auto& [key, text] : strings->entries()) {
          size += StrHeaderSize(key.size()) + key.size() + StrHeaderSize(text.size()) + text.size();
        }
        return size;
      }
      std::size_t size = MapHeaderSize(value.entries().size());
      for (const auto& [key, element] : value.entries()) {
        size += StrHeaderSize(key.size()) + key.size() + EncodedSize(element);
      }
      return size;
    }
    case Type::Kind::kObject: {
      // Counts each attribute of the type, as Encode writes each of them; a null one adds its name
      // and one byte.
      const Type::AttributeTypes& types = value.type().attributes();
      std::size_t size = MapHeaderSize(types.size());
      for (std::size_t i = 0; i < types.size(); ++i) {
        size += StrHeaderSize(types[i].first.size()) + types[i].first.size() +
                EncodedSize(value.attributes()[i]);
      }
      return size;
    }
  }
  return 0;
}

// pack_str writes just the header, so the body has to follow at once with exactly the announced
// number of bytes.
void PackString(msgpack::packer<BufferSink>& packer, std::string_view text) {
  packer.pack_str(static_cast<uint32_t>(text.size()));
  packer.pack_str_body(text.data(), static_cast<uint32_t>(text.size()));
}

void Encode(msgpack::packer<BufferSink>& packer, const Value& value) {
  // Null and unknown come before the switch, because such a value still has its type's kind and
  // would otherwise be written as if it had contents.
  if (value.IsNull()) {
    packer.pack_nil();
    return;
  }
  if (value.IsUnknown()) {
    static constexpr char kNoRefinements = 0;
    // The announced length of 1 must match the body written next and the 3 bytes counted in
    // EncodedSize.
    packer.pack_ext(1, kUnknownExtension);
    packer.pack_ext_body(&kNoRefinements, 1);
    return;
  }
  switch (value.type().kind()) {
    case Type::Kind::kString:
      PackString(packer, value.text());
      return;
    case Type::Kind::kBool:
      value.truth() ? packer.pack_true() : packer.pack_false();
      return;
    case Type::Kind::kMap:
      if (const framework::StringMap* strings = value.compact()) {
        packer.pack_map(static_cast<uint32_t>(strings->size()));
        for (const auto& [key, text] : strings->entries()) {
          PackString(packer, key);
          PackString(packer, text);
        }
        return;
      }
      packer.pack_map(static_cast<uint32_t>(value.entries().size()));
      for (const auto& [key, element] : value.entries()) {
        PackString(packer, key);
        Encode(packer, element);
      }
      return;
    case Type::Kind::kObject: {
      const Type::AttributeTypes& types = value.type().attributes();
      // The count is that of the type's attributes, and nulls are written as nil rather than left
      // out, so it matches the pairs the loop writes.
      packer.pack_map(static_cast<uint32_t>(types.size()));
      for (std::size_t i = 0; i < types.size(); ++i) {
        PackString(packer, types[i].first);
        Encode(packer, value.attributes()[i]);
      }
      return;
    }
  }
}

}  // namespace

absl::StatusOr<Value> DecodeMsgpack(std::string_view bytes, const Type& type) {
  // Owns the unpacked tree, so it must stay in scope while the decoder walks it. The returned
  // value does not need `bytes`: strings are copied, and compact maps share the decoder's copy.
  msgpack::object_handle handle;
  if (absl::Status unpacked = UnpackOne(bytes, handle); !unpacked.ok()) return unpacked;
  Decoder decoder(bytes);
  Value value;
  if (!decoder.Decode(handle.get(), type, value))
    return absl::InvalidArgumentError(decoder.error());
  return value;
}

void EncodeMsgpack(const Value& value, std::string& out) {
  // The current size is added because the encoding is appended to what `out` already holds. The
  // sink appends, so a wrong estimate would cost a reallocation or spare room but would not change
  // the bytes written.
  out.reserve(out.size() + EncodedSize(value));
  BufferSink sink(out);
  msgpack::packer<BufferSink> packer(sink);
  Encode(packer, value);
}

}  // namespace vantle::protocol
