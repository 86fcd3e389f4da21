// A map of string keys to known string values held compactly: every key and value is a view of
// text that the map keeps alive (storage handed over whole, such as the answer the entries were
// read from), so a map of many entries costs a few allocations instead of two strings per entry.
// Immutable once made; safe to read from any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace vantle::framework {

class StringMap {
 public:
  using Entry = std::pair<std::string_view, std::string_view>;

  // A map of `entries`, which view text inside `storage`; the map keeps `storage` alive.
  // REQUIRES: keys are unique.
  StringMap(std::vector<Entry> entries, std::shared_ptr<const void> storage)
      : entries_(std::move(entries)), storage_(std::move(storage)) {}

  // In the order given when the map was made.
  const std::vector<Entry>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }

 private:
  std::vector<Entry> entries_;
  std::shared_ptr<const void> storage_;
};

// The position of the first entry whose key an earlier entry already has, or nothing when every
// key is unique. Expected time linear in the number of entries. REQUIRES: fewer than 2^32 - 1
// entries (a map that large does not fit in one protocol message).
std::optional<std::size_t> FindRepeatedKey(const std::vector<StringMap::Entry>& entries);

}  // namespace vantle::framework
