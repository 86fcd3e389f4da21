// Feeds arbitrary key/value pairs to the form encoder. Besides not crashing: the output holds
// only unreserved bytes, "+", "%XX", "=" and "&"; it has one key=value part per pair, in stable
// ascending key order; and each part decodes back to its pair.
//
// Input: a sequence of strings, each a length byte then that many bytes (the last one may be
// cut short), taken two by two as key and value.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "internal/url/escape.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

std::string TakeString(std::string_view& input) {
  const size_t length = std::min<size_t>(static_cast<unsigned char>(input[0]), input.size() - 1);
  std::string out(input.substr(1, length));
  input.remove_prefix(1 + length);
  return out;
}

Pairs PairsOf(std::string_view input) {
  Pairs pairs;
  while (!input.empty()) {
    std::string key = TakeString(input);
    std::string value = input.empty() ? std::string() : TakeString(input);
    pairs.emplace_back(std::move(key), std::move(value));
  }
  return pairs;
}

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

bool IsUpperHex(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

void CheckAlphabet(std::string_view encoded) {
  for (size_t i = 0; i < encoded.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(encoded[i]);
    if (c == '%') {
      FUZZ_CHECK(i + 2 < encoded.size() && IsUpperHex(static_cast<unsigned char>(encoded[i + 1])) &&
                     IsUpperHex(static_cast<unsigned char>(encoded[i + 2])),
                 "'%' starts an upper-case %XX escape");
      i += 2;
      continue;
    }
    FUZZ_CHECK(IsUnreserved(c) || c == '+' || c == '=' || c == '&', "only the form's alphabet");
  }
}

std::string Decode(std::string_view part) {
  absl::StatusOr<std::string> decoded =
      vantle::url::Unescape(part, vantle::url::Encoding::kQueryComponent);
  FUZZ_CHECK(decoded.ok(), "every part decodes");
  return *std::move(decoded);
}

void CheckDecodesTo(std::string_view encoded, const Pairs& want) {
  if (want.empty()) {
    FUZZ_CHECK(encoded.empty(), "no pairs, no text");
    return;
  }
  size_t index = 0;
  for (;;) {
    const size_t end = std::min(encoded.find('&'), encoded.size());
    const std::string_view part = encoded.substr(0, end);
    const size_t equals = part.find('=');
    FUZZ_CHECK(
        equals != std::string_view::npos && part.find('=', equals + 1) == std::string_view::npos,
        "one '=' per part");
    FUZZ_CHECK(index < want.size(), "no more parts than pairs");
    FUZZ_CHECK(Decode(part.substr(0, equals)) == want[index].first, "keys decode back in order");
    FUZZ_CHECK(Decode(part.substr(equals + 1)) == want[index].second, "values decode back");
    ++index;
    if (end == encoded.size()) break;
    encoded.remove_prefix(end + 1);
  }
  FUZZ_CHECK(index == want.size(), "one part per pair");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Pairs pairs = PairsOf(std::string_view(reinterpret_cast<const char*>(data), size));
  Pairs sorted = pairs;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  const std::string encoded = vantle::url::EncodeForm(std::move(pairs));
  CheckAlphabet(encoded);
  CheckDecodesTo(encoded, sorted);
  return 0;
}
