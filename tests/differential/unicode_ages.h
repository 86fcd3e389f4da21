// The code points that Unicode assigned after a given version, read from the Unicode character
// database's DerivedAge.txt. Our quoting's table of printable code points is newer than the one of
// Go 1.19 (Unicode 13), which takes every later code point for unassigned and escapes it; such code
// points are taken out of inputs before both sides see them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantle::differential {

class UnicodeAges {
 public:
  // Reads the code points assigned after `version` ("13.0.0") from `derived_age_path`. False with
  // the reason when the file cannot be read.
  bool Load(const std::string& derived_age_path, const std::string& version, std::string& error);
  // `text` without the (valid UTF-8) code points assigned after that version; returns whether any
  // was there.
  bool RemoveNewer(std::string& text) const;
  size_t newer_code_points() const;

 private:
  bool IsNewer(uint32_t rune) const;
  bool RemoveNewerOnce(std::string& text) const;
  std::vector<std::pair<uint32_t, uint32_t>> newer_;  // inclusive ranges, ascending
};

}  // namespace vantle::differential
