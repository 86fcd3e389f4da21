// Feeds arbitrary bodies to the reader of the secrets server's answer. Besides not crashing:
// success and failure are exclusive, names come out unique, every string is valid UTF-8, and a
// decoded map written back as JSON reads back the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "fuzz/fuzz_check.h"
#include "internal/json/secrets_answer.h"
#include "internal/text/quote.h"

namespace {

bool IsValidUtf8(std::string_view s) {
  while (!s.empty()) {
    int length = vantle::text::ValidUtf8SequenceLength(s);
    if (length == 0) return false;
    s.remove_prefix(static_cast<size_t>(length));
  }
  return true;
}

// `s` as a JSON string literal: quotes, backslashes and control bytes escaped, the rest raw.
void AppendJsonString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

std::string AnswerOf(const vantle::json::SecretEntries& entries) {
  std::string out = R"({"secrets":{)";
  for (const auto& [name, value] : entries) {
    if (out.back() != '{') out += ',';
    AppendJsonString(out, name);
    out += ':';
    AppendJsonString(out, value);
  }
  return out + "}}";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto result = vantle::json::DecodeSecretsAnswer(body);
  if (!result.ok()) {
    const std::string error(result.status().message());
    FUZZ_CHECK(error.starts_with("unexpected end of JSON input") ||
                   error.starts_with("invalid character ") ||
                   error.starts_with("json: cannot unmarshal "),
               "error texts are Go's");
    return 0;
  }
  if (!result->has_value()) return 0;
  std::unordered_set<std::string_view> names;
  for (const auto& [name, value] : **result) {
    FUZZ_CHECK(names.insert(name).second, "names are unique");
    FUZZ_CHECK(IsValidUtf8(name), "names are valid UTF-8");
    FUZZ_CHECK(IsValidUtf8(value), "values are valid UTF-8");
  }
  const auto again = vantle::json::DecodeSecretsAnswer(AnswerOf(**result));
  FUZZ_CHECK(again.ok() && *again == *result, "the map written as JSON reads back");
  return 0;
}
