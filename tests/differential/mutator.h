// Mutations of inputs in the manner of a fuzzer, but without coverage feedback: cuts, byte flips,
// insertions of tokens of the input's language, of percent and \u escapes and of random code
// points, duplications and splices with other inputs. Deterministic for a given seed, so that a
// run can be repeated. Not thread-safe.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace vantle::differential {

class Mutator {
 public:
  explicit Mutator(uint64_t seed) : random_(seed) {}

  // `text` changed by one to four mutations; `tokens` are the input language's words, `others`
  // inputs to splice from. The result is at most `max_size` bytes.
  std::string Mutate(std::string text, const std::vector<std::string>& tokens,
                     const std::vector<std::string>& others, size_t max_size);

  // A number in [0, n). REQUIRES: n > 0.
  size_t Below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }

 private:
  void MutateOnce(std::string& text, const std::vector<std::string>& tokens,
                  const std::vector<std::string>& others);
  // A random code point as UTF-8, mostly from the planes in use, sometimes a surrogate or beyond.
  std::string RandomCodePoint();
  // A random escape: %XX, \uXXXX (often a surrogate) or \xHH-style byte.
  std::string RandomEscape();

  std::mt19937_64 random_;
};

}  // namespace vantle::differential
