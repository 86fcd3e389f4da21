/*
 * Derives new inputs from old ones by small random edits. Mutate runs one to four rounds, each
 * choosing a position and one of eleven cases, and cuts the result to size at the end. Every draw
 * comes from one generator, so a result depends on the seed and on all draws before it: adding,
 * removing or reordering a draw changes what a given seed produces. Edits work on bytes, so they
 * may split a UTF-8 sequence or an escape.
 */
#include "tests/differential/mutator.h"

#include <string_view>

#include "internal/text/quote.h"

namespace vantle::differential {
namespace {

// The first 16 entries are the digits once each in upper case; the whole string adds the
// lower-case letters. Draws over all of it subtract one from sizeof to leave out the terminating
// NUL.
constexpr char kHex[] = "0123456789ABCDEFabcdef";

// `rune` in UTF-8's pattern: values up to 2^21, surrogates and values beyond U+10FFFF included,
// which the reader and quoting must take for invalid bytes.
std::string Utf8Of(uint32_t rune) {
  std::string out;
  text::AppendUtf8(out, rune);
  return out;
}

}  // namespace

std::string Mutator::RandomCodePoint() {
  switch (Below(8)) {
    case 0:
      return Utf8Of(static_cast<uint32_t>(0x80 + Below(0x780)));  // two-byte forms
    case 1:
      return Utf8Of(static_cast<uint32_t>(0xD800 + Below(0x800)));  // surrogates
    case 2:
      return Utf8Of(static_cast<uint32_t>(0x10000 + Below(0x100000)));  // other planes
    case 3:
      // From 0x110000 to 0x1FFFFF, the largest value that four bytes of UTF-8's pattern can hold.
      return Utf8Of(static_cast<uint32_t>(0x110000 + Below(0xF0000)));  // beyond Unicode
    case 4:
      return Utf8Of(static_cast<uint32_t>(Below(0x80)));
    default:
      // Three of the eight draws land here. The range is 0x80 to 0xFFFF, so it can yield two-byte
      // forms and surrogates as well.
      return Utf8Of(static_cast<uint32_t>(0x80 + Below(0xFF80)));  // the basic plane
  }
}

std::string Mutator::RandomEscape() {
  std::string out;
  switch (Below(3)) {
    case 0:
      out = "%";
      out += kHex[Below(sizeof(kHex) - 1)];
      out += kHex[Below(sizeof(kHex) - 1)];
      break;
    case 1: {
      // Surrogates half of the time: their pairing rules are where readers differ.
      static constexpr const char* kLeads[] = {"D8", "DB", "DC", "DF", "d8", "00"};
      out = "\\u";
      out += Below(2) == 0 ? kLeads[Below(6)] : std::string(1, kHex[Below(16)]) + kHex[Below(16)];
      out += kHex[Below(sizeof(kHex) - 1)];
      out += kHex[Below(sizeof(kHex) - 1)];
      break;
    }
    default: {
      // The first nine are JSON's escape letters, though "u" comes without its digits; the other
      // five are not valid after a backslash in JSON.
      constexpr std::string_view kLetters = "\"\\/bfnrtuxU'0a";
      out = "\\";
      out += kLetters[Below(kLetters.size())];
      break;
    }
  }
  return out;
}

void Mutator::MutateOnce(std::string& text, const std::vector<std::string>& tokens,
                         const std::vector<std::string>& others) {
  // May equal the size, which lets insertions append. Cases that need a byte at this position test
  // for it and otherwise leave the text as it is, as they do for an empty text.
  const size_t at = Below(text.size() + 1);
  switch (Below(11)) {
    case 0:  // cut the end off: every prefix is an input that stops somewhere
      text.resize(at);
      break;
    case 1:
      if (at < text.size()) text.erase(at, 1 + Below(8));
      break;
    case 2:
      text.insert(at, 1, static_cast<char>(Below(256)));
      break;
    case 3:
      if (at < text.size()) text[at] = static_cast<char>(Below(256));
      break;
    case 4:
    case 5:
      if (!tokens.empty()) text.insert(at, tokens[Below(tokens.size())]);
      break;
    case 6:
      if (at < text.size() && !tokens.empty()) {
        // replace stops at the end of the text, so a count reaching past it is harmless.
        text.replace(at, 1 + Below(4), tokens[Below(tokens.size())]);
      }
      break;
    case 7:
      if (at < text.size()) {
        std::string piece = text.substr(at, 1 + Below(16));
        text.insert(Below(text.size() + 1), piece);
      }
      break;
    case 8:
      text.insert(at, RandomCodePoint());
      break;
    case 9:
      text.insert(at, RandomEscape());
      break;
    default:
      if (!others.empty()) {
        const std::string& other = others[Below(others.size())];
        // Joins a head of this text to a tail of another: "abcd" cut at 2 and "wxyz" taken from 3
        // give "abz".
        text = text.substr(0, at) + other.substr(Below(other.size() + 1));
      }
      break;
  }
}

std::string Mutator::Mutate(std::string text, const std::vector<std::string>& tokens,
                            const std::vector<std::string>& others, size_t max_size) {
  // The count is drawn once, before the first round. A round may change nothing, so the result can
  // equal the input.
  for (size_t n = 1 + Below(4); n > 0; --n) MutateOnce(text, tokens, others);
  // Applied after the last round only, so the text may outgrow the limit in between.
  if (text.size() > max_size) text.resize(max_size);
  return text;
}

}  // namespace vantle::differential
