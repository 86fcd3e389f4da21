/*
 * Reads test inputs from disk and turns raw bytes back into printable text. A seed line is split
 * at its tabs while still escaped and each field is decoded afterwards, so a field can hold a tab
 * or newline that was written as an escape. Corpus files skip decoding: each becomes one string of
 * its raw bytes. The quoted form made for reports also escapes the double quote, which the seed
 * decoder does not accept, so a quote stands bare in a seed file.
 */
#include "tests/differential/inputs.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace vantle::differential {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes one field; false when an escape is malformed.
bool DecodeField(std::string_view text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // Steps onto the character after the backslash; a backslash that ends the field is malformed.
    if (++i == text.size()) return false;
    constexpr std::string_view kLetters = "\\tnr";
    constexpr std::string_view kMeanings = "\\\t\n\r";
    // The two strings pair up by position: "t" is found at 1, where kMeanings holds a tab. A
    // letter not found gives npos, which fails the size test.
    if (size_t letter = kLetters.find(text[i]); letter < kMeanings.size()) {
      out += kMeanings[letter];
    } else if (text[i] == 'x' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
               HexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(text[i + 1]) << 4 | HexDigit(text[i + 2]));
      // Leaves i on the second digit, and the loop's own step then passes it.
      i += 2;
    } else if (text[i] != '_') {  // "\_" stands for nothing
      return false;
    }
  }
  return true;
}

}  // namespace

bool ReadSeedFile(const std::string& path, std::vector<Fields>& inputs, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot read " + path;
    return false;
  }
  std::string line;
  // Skipped lines are counted too, so the number in an error is the line's place in the file.
  for (int number = 1; std::getline(file, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    Fields fields;
    for (std::string_view rest = line;;) {
      size_t tab = rest.find('\t');
      fields.emplace_back();
      if (!DecodeField(rest.substr(0, tab), fields.back())) {
        error = path + ":" + std::to_string(number) + ": malformed escape";
        return false;
      }
      // The last field has no tab after it, so "a" followed by a tab gives two fields, the second
      // empty.
      if (tab == std::string_view::npos) break;
      rest.remove_prefix(tab + 1);
    }
    inputs.push_back(std::move(fields));
  }
  return true;
}

std::vector<std::string> ReadCorpus(const std::string& directory) {
  std::vector<std::filesystem::path> paths;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(directory, ignored)) {
    if (entry.is_regular_file()) paths.push_back(entry.path());
  }
  // Directory iteration has no fixed order. Mutations pick their inputs by index, so a given seed
  // repeats a run only if this order is stable.
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> contents;
  for (const auto& path : paths) {
    std::ifstream file(path, std::ios::binary);
    std::string& content = contents.emplace_back(std::filesystem::file_size(path, ignored), '\0');
    file.read(content.data(), static_cast<std::streamsize>(content.size()));
  }
  return contents;
}

std::string Escaped(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : bytes) {
    // Where char is signed, a byte such as 0xC3 would be negative and index kHex out of bounds.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      default:
        if (c >= 0x20 && c < 0x7F) {
          out += ch;
        } else {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        }
    }
  }
  return out + "\"";
}

}  // namespace vantle::differential
