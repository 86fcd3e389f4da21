// An insertion-ordered map from secret names to values: a later value for a known name replaces
// the earlier one in place. Names are found through an open-addressing hash index, so a large
// answer is gathered in one pass without sorting. Not thread-safe: one owner at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantle::json {

using SecretEntries = std::vector<std::pair<std::string, std::string>>;

class SecretTable {
 public:
  // Sets `name` to `value`: a new name is appended, a known one keeps its place.
  void Put(std::string_view name, std::string_view value);
  // Forgets every entry.
  void Clear();
  // The entries in order of first occurrence; leaves the table empty.
  SecretEntries Take();

 private:
  void Grow();
  void Link(uint32_t entry);  // enters entry into the index

  SecretEntries entries_;
  std::vector<uint64_t> hashes_;  // hash of each entry's name, by entry
  std::vector<uint32_t> slots_;   // entry + 1, or 0 for a free slot; size a power of two
};

}  // namespace vantle::json
