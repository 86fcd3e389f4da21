/*
 * Loads the ranges whose age is above a given version into one sorted vector, then cuts their code
 * points out of texts. Removal walks a text sequence by sequence, decodes each multi-byte one and
 * looks it up by binary search. Load must come first: with no ranges loaded, nothing is removed.
 */
#include "tests/differential/unicode_ages.h"

#include <algorithm>
#include <fstream>

#include "internal/text/quote.h"

namespace vantle::differential {
namespace {

// "13.0.0" or "13.0" as major * 100 + minor.
int VersionNumber(std::string_view version) {
  // 15.1 becomes 1501, so versions compare as plain integers while minor stays below 100. A third
  // component is ignored.
  int major = 0, minor = 0;
  size_t dot = version.find('.');
  for (char c : version.substr(0, dot)) major = major * 10 + (c - '0');
  if (dot != std::string_view::npos) {
    for (char c : version.substr(dot + 1)) {
      if (c == '.') break;
      minor = minor * 10 + (c - '0');
    }
  }
  return major * 100 + minor;
}

uint32_t DecodeRune(std::string_view s, int length) {
  // Indexed by sequence length, which must be 1 to 4. For C3 A9, 0xC3 & 0x1F is 3, and 3 << 6 |
  // 0x29 gives U+00E9.
  static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  uint32_t rune = static_cast<unsigned char>(s[0]) & kLeadMask[length];
  for (int i = 1; i < length; ++i) rune = rune << 6 | (static_cast<unsigned char>(s[i]) & 0x3F);
  return rune;
}

}  // namespace

bool UnicodeAges::Load(const std::string& derived_age_path, const std::string& version,
                       std::string& error) {
  std::ifstream file(derived_age_path);
  if (!file) {
    error = "cannot read " + derived_age_path + " (Debian's unicode-data)";
    return false;
  }
  const int since = VersionNumber(version);
  // Lines: "0860..086A    ; 10.0 #  ..." or "0870          ; 14.0 # ...".
  for (std::string line; std::getline(file, line);) {
    if (line.empty() || line[0] == '#') continue;
    size_t semicolon = line.find(';');
    if (semicolon == std::string::npos) continue;
    std::string range = line.substr(0, semicolon);
    size_t age = line.find_first_not_of(' ', semicolon + 1);
    if (age == std::string::npos ||
        VersionNumber(line.substr(age, line.find(' ', age) - age)) <= since) {
      continue;
    }
    size_t dots = range.find("..");
    // stoul stops at the padding spaces after the hex digits, so the range needs no trimming.
    uint32_t first = std::stoul(range.substr(0, dots), nullptr, 16);
    uint32_t last =
        dots == std::string::npos ? first : std::stoul(range.substr(dots + 2), nullptr, 16);
    newer_.emplace_back(first, last);
  }
  // IsNewer's binary search needs ascending order, whatever order the lines came in.
  std::sort(newer_.begin(), newer_.end());
  return true;
}

size_t UnicodeAges::newer_code_points() const {
  size_t count = 0;
  for (const auto& [first, last] : newer_) count += last - first + 1;
  return count;
}

bool UnicodeAges::IsNewer(uint32_t rune) const {
  // UINT32_MAX puts a range starting exactly at rune before the result, so the range just before
  // it is the only candidate. With 0860..086A loaded, 0865 finds it and passes the check against
  // 086A.
  auto after = std::upper_bound(newer_.begin(), newer_.end(), std::make_pair(rune, UINT32_MAX));
  return after != newer_.begin() && rune <= std::prev(after)->second;
}

bool UnicodeAges::RemoveNewer(std::string& text) const {
  // Taking a code point out may join the bytes around it into another one: again until none is
  // left. Every round that removes something shortens the text.
  bool removed = false;
  while (RemoveNewerOnce(text)) removed = true;
  return removed;
}

bool UnicodeAges::RemoveNewerOnce(std::string& text) const {
  std::string kept;
  bool removed = false;
  std::string_view rest = text;
  while (!rest.empty()) {
    // At least one byte is taken so that the loop advances; single bytes are kept without a
    // lookup.
    int length = std::max(text::ValidUtf8SequenceLength(rest), 1);
    if (length > 1 && IsNewer(DecodeRune(rest, length))) {
      removed = true;
    } else {
      kept.append(rest.data(), static_cast<size_t>(length));
    }
    rest.remove_prefix(static_cast<size_t>(length));
  }
  // Assigned only after the loop, because rest points into text.
  if (removed) text = std::move(kept);
  return removed;
}

}  // namespace vantle::differential
