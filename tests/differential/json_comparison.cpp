// Our answer reader against json.Unmarshal into `struct { Secrets map[string]string }`.
//
// Answers: "map" and the names in byte order each followed by its value; "absent" when the map is
// nil; or "error" and the text (the oracle adds a syntax error's offset).
#include <algorithm>
#include <string_view>

#include "internal/json/secrets_answer.h"
#include "tests/differential/comparison.h"

namespace vantle::differential {
namespace {

constexpr std::string_view kUnexpectedEnd = "unexpected end of JSON input";

Fields OurAnswer(const Fields& input) {
  auto result = json::DecodeSecretsAnswer(input[0]);
  if (!result.ok()) return {"error", std::string(result.status().message())};
  if (!result->has_value()) return {"absent"};
  json::SecretEntries entries = std::move(**result);
  std::sort(entries.begin(), entries.end());
  Fields answer{"map"};
  for (auto& [name, value] : entries) {
    answer.push_back(std::move(name));
    answer.push_back(std::move(value));
  }
  return answer;
}

// Go's scanner judges the end of the input as if a blank followed it, so a body that ends inside a
// literal, number or escape gets "invalid character ' ' …" at the input's length, where no blank
// stands. Ours says what happened: the input ended.
bool IsBlankPastTheEnd(std::string_view body, std::string_view text, std::string_view offset) {
  return text.starts_with("invalid character ' ' ") && offset == std::to_string(body.size()) &&
         !body.empty() && body.back() != ' ';
}

// A wrong kind in Go's words, which name Go's types, in ours, which name the JSON ones and the
// member; "" when `text` is no wrong-kind text of the answer record.
std::string OurWrongKindWording(std::string_view text) {
  constexpr std::string_view kPrefix = "json: cannot unmarshal ";
  static const std::pair<std::string_view, std::string_view> kPlaces[] = {
      {" into Go value of type main.answer", " into value of type object"},
      {" into Go struct field answer.Secrets of type map[string]string",
       " into field secrets of type object"},
      {" into Go struct field answer.Secrets of type string", " into field secrets of type string"},
  };
  if (!text.starts_with(kPrefix)) return "";
  for (const auto& [go, ours] : kPlaces) {
    if (!text.ends_with(go)) continue;
    std::string_view kind = text.substr(kPrefix.size(), text.size() - kPrefix.size() - go.size());
    for (std::string_view known : {"string", "number", "bool", "array", "object"}) {
      if (kind == known) return std::string(kPrefix) + std::string(kind) + std::string(ours);
    }
  }
  return "";
}

Judgement Judge(const Fields& input, const Fields& ours, const Fields& oracle) {
  if (oracle[0] != "error" || ours[0] != "error") return {ours == oracle, "", ""};
  const std::string& text = oracle[1];
  if (IsBlankPastTheEnd(input[0], text, oracle[2])) {
    return {ours[1] == kUnexpectedEnd, "a body ending inside a value is the end of the input",
            std::string(kUnexpectedEnd)};
  }
  if (ours[1] == text) return {};
  if (std::string wording = OurWrongKindWording(text); !wording.empty()) {
    return {ours[1] == wording, "wrong kinds in our wording", wording};
  }
  return {false, "", ""};
}

std::string Signature(const Fields& oracle) {
  if (oracle[0] != "error") return oracle[0] + std::to_string(std::min<size_t>(oracle.size(), 7));
  // The error without the character it names: one signature per place of error.
  const std::string& text = oracle[1];
  size_t close = text.find("' ", 19);
  return close == std::string::npos ? text : text.substr(close);
}

}  // namespace

Comparison JsonComparison() {
  Comparison c;
  c.name = "json";
  c.kind = 'j';
  c.answer_names = {"outcome", "text or first name", "offset (Go only) or value"};
  c.tokens = {"{",
              "}",
              "[",
              "]",
              ":",
              ",",
              "\"",
              "\\",
              "\\u",
              "\\ud83d",
              "\\ude00",
              "null",
              "true",
              "false",
              "\"secrets\"",
              "\"Secrets\"",
              "\"\xC5\xBF"
              "ecrets\"",
              "{\"secrets\":{",
              "\"a\":\"b\"",
              "\"a\":null",
              "0",
              "-",
              ".",
              "e",
              "E",
              "+",
              "1e5",
              " ",
              "\t",
              "\n",
              "\r",
              std::string(1, '\0'),
              "\x7f",
              "\xff",
              "\xC3\xA9"};
  c.ours = OurAnswer;
  c.judge = Judge;
  c.signature = Signature;
  return c;
}

}  // namespace vantle::differential
