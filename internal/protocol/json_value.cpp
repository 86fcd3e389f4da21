/*
 * Decodes JSON text straight into a framework value in one pass, with no intermediate tree. A
 * cursor, pos_, moves over the input while Decode picks the reader that the expected type asks
 * for; maps and objects share ReadMembers and come back to Decode for each member's value. The
 * first failure stores its message together with the current path, and false then travels up
 * through the callers to DecodeJson, which turns it into a status.
 */
#include "internal/protocol/json_value.h"

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/framework/value.h"
#include "internal/json/string_literal.h"
#include "internal/protocol/value_path.h"
#include "internal/text/quote.h"

namespace vantle::protocol {
namespace {

using framework::Type;
using framework::Value;

// Reads one JSON document against the expected type, building the value as it goes; the
// recursion follows the type, so its depth is the schema's, whatever the input nests.
class JsonDecoder {
 public:
  explicit JsonDecoder(std::string_view in) : in_(in) {}

  // Decode skips the blanks before the value and this method those after it. For the input "{} x"
  // the value ends at position 2, the blank moves pos_ to 3, and since the size is 4 the document
  // is rejected.
  bool DecodeDocument(const Type& type, Value& out) {
    if (!Decode(type, out)) return false;
    SkipBlanks();
    if (pos_ != in_.size()) return Fail("invalid JSON: data after the value");
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  // Returns false so that callers can write return Fail(...). The message takes in path_ at this
  // moment, which is why failing callers may leave without popping it.
  bool Fail(std::string_view problem) {
    error_ = path_.Error(problem);
    return false;
  }
  bool Truncated() { return Fail("truncated JSON: the input ends inside a value"); }

  // May stop at the end of the input, so a caller has to compare pos_ with the size before it
  // reads in_[pos_].
  void SkipBlanks() {
    while (pos_ < in_.size() &&
           (in_[pos_] == ' ' || in_[pos_] == '\t' || in_[pos_] == '\n' || in_[pos_] == '\r')) {
      ++pos_;
    }
  }

  // Consumes `word` if the input continues with it.
  bool Consume(std::string_view word) {
    // Near the end substr gives a shorter view, which compares unequal, so a cut-off word is not
    // consumed and pos_ stays put. It requires pos_ to be no greater than the input size.
    if (in_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  // Reads in_[pos_] unchecked: Decode has already ruled out the end of the input, and a failed
  // Consume does not move pos_. The kind is judged from the first character alone.
  bool WrongKind(const Type& type) {
    const char c = in_[pos_];
    const char* kind = c == '"'                             ? "string"
                       : c == '{'                           ? "object"
                       : c == '['                           ? "array"
                       : c == 't' || c == 'f'               ? "bool"
                       : c == '-' || (c >= '0' && c <= '9') ? "number"
                                                            : nullptr;
    if (kind == nullptr) return Fail("invalid JSON: unexpected character " + text::Quote({&c, 1}));
    return Fail("expected " + type.FriendlyName() + ", got JSON " + kind);
  }

  bool Decode(const Type& type, Value& out) {
    SkipBlanks();
    if (pos_ == in_.size()) return Truncated();
    // Tested before the type is looked at, because null is a valid value of each type; the result
    // keeps the expected type.
    if (Consume("null")) {
      out = Value::Null(type);
      return true;
    }
    switch (type.kind()) {
      case Type::Kind::kString: {
        if (in_[pos_] != '"') return WrongKind(type);
        std::string text;
        if (!ReadString(text)) return false;
        out = Value::String(std::move(text));
        return true;
      }
      case Type::Kind::kBool: {
        const bool truth = Consume("true");
        if (!truth && !Consume("false")) return WrongKind(type);
        out = Value::Bool(truth);
        return true;
      }
      case Type::Kind::kMap:
        if (in_[pos_] != '{') return WrongKind(type);
        return DecodeMap(type, out);
      case Type::Kind::kObject:
        if (in_[pos_] != '{') return WrongKind(type);
        return DecodeObject(type, out);
    }
    return Fail("unsupported type");
  }

  // Reads the members of the object at pos_, calling on_member(key) with pos_ at each value;
  // on_member must consume the value.
  template <class OnMember>
  bool ReadMembers(OnMember on_member) {
    // The caller has checked that '{' is here. Blanks before a value are left to Decode. After a
    // comma the loop demands another key, so {"a":true,} fails at the closing brace. Syntax errors
    // found here carry the path of the enclosing object, since on_member pushes and pops the
    // member's own step.
    ++pos_;  // '{'
    SkipBlanks();
    if (Consume("}")) return true;
    for (;;) {
      SkipBlanks();
      if (pos_ == in_.size()) return Truncated();
      if (in_[pos_] != '"') return Fail("invalid JSON: an object key must be a string");
      std::string key;
      if (!ReadString(key)) return false;
      SkipBlanks();
      if (pos_ == in_.size()) return Truncated();
      if (!Consume(":")) return Fail("invalid JSON: expected ':' after an object key");
      if (!on_member(key)) return false;
      SkipBlanks();
      if (pos_ == in_.size()) return Truncated();
      if (Consume("}")) return true;
      if (!Consume(",")) return Fail("invalid JSON: expected ',' or '}' after an object member");
    }
  }

  bool DecodeMap(const Type& type, Value& out) {
    Value::MapEntries entries;
    std::unordered_set<std::string> keys;
    bool ok = ReadMembers([&](std::string& key) {
      // The set keeps its own copy of the key, so the key can still be moved into the entries
      // below.
      if (!keys.insert(key).second) return Fail("duplicate map key " + text::Quote(key));
      path_.PushKey(key);
      Value element;
      if (!Decode(type.element(), element)) return false;
      // Popped on success alone; after a failure the message is already built and the decoder is
      // not used again. The key is moved after this, when the path is done with it.
      path_.Pop();
      entries.emplace_back(std::move(key), std::move(element));
      return true;
    });
    if (!ok) return false;
    out = Value::Map(type.element(), std::move(entries));
    return true;
  }

  bool DecodeObject(const Type& type, Value& out) {
    const Type::AttributeTypes& attribute_types = type.attributes();
    // Values are placed by their index in the type, not by their order in the input. With
    // attributes a and b, {"b":true} fills slot 1, and the loop at the end sets slot 0 to null.
    std::vector<Value> attributes(attribute_types.size());
    std::vector<bool> seen(attribute_types.size(), false);
    bool ok = ReadMembers([&](const std::string& name) {
      std::optional<std::size_t> index = type.AttributeIndex(name);
      if (!index) return Fail("unsupported attribute " + text::Quote(name));
      // A separate flag is needed because an explicit null also counts as given:
      // {"a":null,"a":null} is a duplicate.
      if (seen[*index]) return Fail("duplicate attribute " + text::Quote(name));
      seen[*index] = true;
      path_.PushAttribute(attribute_types[*index].first);
      if (!Decode(attribute_types[*index].second, attributes[*index])) return false;
      path_.Pop();
      return true;
    });
    if (!ok) return false;
    for (std::size_t i = 0; i < attributes.size(); ++i) {
      if (!seen[i]) attributes[i] = Value::Null(attribute_types[i].second);
    }
    out = Value::Object(type, std::move(attributes));
    return true;
  }

  // Reads the string at pos_ (its opening quote) into `out`, resolving escapes.
  bool ReadString(std::string& out) {
    // Starts just past the opening quote. The position reached is stored in pos_ before the fault
    // is examined, so on success the cursor stands after the literal.
    const char* p = in_.data() + pos_ + 1;
    std::string_view text;
    const json::StringFault fault = json::ReadStringLiteral(p, in_.data() + in_.size(), out, text);
    pos_ = static_cast<std::size_t>(p - in_.data());
    switch (fault) {
      case json::StringFault::kNone:
        // The literal's text may be a view of something other than `out`, and is then copied; when
        // it already is `out`, there is nothing to do.
        if (text.data() != out.data()) out.assign(text);
        return true;
      case json::StringFault::kUnexpectedEnd:
        return Truncated();
      case json::StringFault::kControlCharacter:
        return Fail("invalid JSON: control character in a string");
      case json::StringFault::kUnknownEscape:
        return Fail("invalid JSON: unknown escape in a string");
      case json::StringFault::kBadHexDigit:
        return Fail("invalid JSON: bad \\u escape in a string");
    }
    return false;
  }

  std::string_view in_;
  std::size_t pos_ = 0;
  ValuePath path_;
  std::string error_;
};

}  // namespace

// The partly built value is dropped on failure, so a caller gets either a complete value or the
// message.
absl::StatusOr<Value> DecodeJson(std::string_view bytes, const Type& type) {
  JsonDecoder decoder(bytes);
  Value value;
  if (!decoder.DecodeDocument(type, value)) return absl::InvalidArgumentError(decoder.error());
  return value;
}

}  // namespace vantle::protocol
