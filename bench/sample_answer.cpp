/*
 * Builds the JSON text by appending to one string, with layout strings chosen by `indented`; names
 * and values are the same in both layouts.
 */
#include "bench/sample_answer.h"

#include <cstdio>
#include <random>

namespace vantle::bench {

std::string MakeSampleAnswer(bool indented) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::mt19937 random(42);
  // sizeof counts the terminating NUL: 63 - 2 = 61, the index of the last character.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof(kAlphabet) - 2);
  const char* separator = indented ? ",\n    " : ",";
  std::string body = indented ? "{\n  \"secrets\": {\n    " : R"({"secrets":{)";
  // An entry with its separator takes 104 bytes compact and 110 indented.
  body.reserve(110 * static_cast<std::size_t>(kSampleSecrets));
  char name[32];
  for (int i = 0; i < kSampleSecrets; ++i) {
    if (i > 0) body += separator;
    std::snprintf(name, sizeof(name), "\"SECRET_NAME_%06d\"", i);
    body += name;
    body += indented ? ": \"" : ":\"";
    for (int j = 0; j < 80; ++j) body += kAlphabet[pick(random)];
    body += '"';
  }
  body += indented ? "\n  }\n}\n" : "}}";
  return body;
}

}  // namespace vantle::bench
