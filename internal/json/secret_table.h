// The secrets gathered from an answer, as views of text kept elsewhere, in order of arrival, made
// unique by name when taken: a later value for a known name replaces the earlier one in place.
// Names are made unique through an open-addressing hash index built in one sweep at the end, so the
// reading pass itself never waits on a random memory access. Not thread-safe: one owner at a time.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace vantle::json {

// Name and value of each secret, viewing text that the caller keeps alive.
using SecretViews = std::vector<std::pair<std::string_view, std::string_view>>;

class SecretTable {
 public:
  // Makes room for the entries an answer of `body_size` bytes likely holds, so that the entry
  // list is not copied while it grows.
  void ReserveFor(size_t body_size);
  // Adds an entry (a name may come again; Take keeps its first place and its last value). The
  // texts must outlive what Take returns.
  void Add(std::string_view name, std::string_view value);
  // Forgets every entry.
  void Clear();
  // The entries, names unique, in order of first occurrence; leaves the table empty.
  SecretViews Take();

 private:
  static uint64_t ProcessSeed();
  // The index slot that holds `name`, or the free slot where it belongs.
  size_t FindSlot(const std::vector<uint64_t>& slots, uint64_t hash, std::string_view name) const;

  const uint64_t seed_ = ProcessSeed();  // of the name hashes
  SecretViews entries_;
  std::vector<uint64_t> hashes_;  // hash of each entry's name
};

}  // namespace vantle::json
