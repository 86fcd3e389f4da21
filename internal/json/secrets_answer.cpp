#include "internal/json/secrets_answer.h"

#include "internal/json/cursor.h"

namespace vantle::json {
namespace {

// The kind of the JSON value that begins with `c`, as Go names it; nullptr when no value begins
// so (a syntax error, reported by the cursor).
const char* KindOf(unsigned char c) {
  switch (c) {
    case '"':
      return "string";
    case '{':
      return "object";
    case '[':
      return "array";
    case 't':
    case 'f':
      return "bool";
    default:
      break;
  }
  return c == '-' || (c >= '0' && c <= '9') ? "number" : nullptr;
}

// Whether a member name equals "secrets" under Go's simple case folding: ASCII letters of either
// case, and "ſ" (U+017F), which folds to "s".
bool IsSecretsName(std::string_view name) {
  constexpr std::string_view kLongS = "\xC5\xBF";
  size_t at = 0;
  for (char want : std::string_view("secrets")) {
    if (at < name.size() && (name[at] | 0x20) == want) {
      ++at;
    } else if (want == 's' && name.substr(at, 2) == kLongS) {
      at += 2;
    } else {
      return false;
    }
  }
  return at == name.size();
}

// One pass over the body: checks its syntax and gathers the map at once, then judges the kinds,
// so that a syntax error anywhere wins over a wrong kind found before it.
class AnswerReader {
 public:
  explicit AnswerReader(std::string_view body) : cursor_(body) { table_.ReserveFor(body.size()); }

  absl::StatusOr<DecodedSecretViews> Read() {
    if (!cursor_.SkipSpaceBeforeMore() || !ReadTopLevel() || !OnlySpaceLeft()) {
      return absl::InvalidArgumentError(cursor_.error());
    }
    if (!kind_error_.empty()) return absl::InvalidArgumentError(kind_error_);
    DecodedSecretViews decoded;
    if (present_) {
      decoded.secrets = table_.Take();
      decoded.storage = std::move(storage_);
    }
    return decoded;
  }

 private:
  bool ReadTopLevel() {
    unsigned char c = cursor_.Peek();
    if (c == '{') {
      return ReadObject([this](std::string_view name) {
        return IsSecretsName(name) ? ReadSecrets() : cursor_.SkipValue(1);
      });
    }
    if (c == 'n') return cursor_.ReadNull();
    WrongKind(c, "value of type object");
    return cursor_.SkipValue(0);
  }

  bool OnlySpaceLeft() {
    return !cursor_.SkipSpace() || cursor_.Fail(cursor_.Peek(), "after top-level value");
  }

  // The value of a `secrets` member: a later one merges into the map, a null drops it.
  bool ReadSecrets() {
    unsigned char c = cursor_.Peek();
    if (c == 'n') {
      present_ = false;
      table_.Clear();
      return cursor_.ReadNull();
    }
    if (c != '{') {
      WrongKind(c, "field secrets of type object");
      return cursor_.SkipValue(1);
    }
    present_ = true;
    return ReadObject([this](std::string_view name) { return ReadEntry(name); });
  }

  bool ReadEntry(std::string_view name) {
    unsigned char c = cursor_.Peek();
    std::string_view value;  // null: the empty string
    if (c == '"') {
      if (!cursor_.ReadString(value_scratch_, value)) return false;
    } else if (c == 'n') {
      if (!cursor_.ReadNull()) return false;
    } else {
      WrongKind(c, "field secrets of type string");
      return cursor_.SkipValue(2);
    }
    if (kind_error_.empty()) table_.Add(Keep(name, name_scratch_), Keep(value, value_scratch_));
    return true;
  }

  // A text that outlives the reading: the view itself when it is of the body, else a copy of the
  // decoded text in `scratch`.
  std::string_view Keep(std::string_view text, const std::string& scratch) {
    return text.data() == scratch.data() ? storage_.Store(text) : text;
  }

  // Reads the object under the cursor; `read_value(name)` reads each member's value.
  template <typename ReadValue>
  bool ReadObject(ReadValue read_value) {
    bool empty;
    if (!cursor_.EnterObject(empty)) return false;
    std::string_view name;
    for (bool more = !empty; more;) {
      if (!cursor_.ReadMemberName(name_scratch_, name) || !read_value(name) ||
          !cursor_.NextMember(more)) {
        return false;
      }
    }
    return true;
  }

  // Notes the first value of a wrong kind; the rest of the body is still checked.
  void WrongKind(unsigned char first, std::string_view target) {
    const char* kind = KindOf(first);
    if (!kind_error_.empty() || kind == nullptr) return;
    kind_error_ = "json: cannot unmarshal ";
    kind_error_ += kind;
    kind_error_ += " into ";
    kind_error_ += target;
  }

  Cursor cursor_;
  SecretTable table_;
  TextArena storage_;     // decoded texts of the map
  bool present_ = false;  // whether the map exists (a `secrets` object, not null, was last)
  std::string kind_error_;
  std::string name_scratch_, value_scratch_;
};

}  // namespace

absl::StatusOr<DecodedSecretViews> DecodeSecretViews(std::string_view body) {
  return AnswerReader(body).Read();
}

absl::StatusOr<std::optional<SecretEntries>> DecodeSecretsAnswer(std::string_view body) {
  absl::StatusOr<DecodedSecretViews> views = DecodeSecretViews(body);
  if (!views.ok()) return views.status();
  std::optional<SecretEntries> secrets;
  if (views->secrets) {
    secrets.emplace();
    secrets->reserve(views->secrets->size());
    for (const auto& [name, value] : *views->secrets) secrets->emplace_back(name, value);
  }
  return secrets;
}

}  // namespace vantle::json
