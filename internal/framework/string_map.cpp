#include "internal/framework/string_map.h"

#include <bit>
#include <cstdint>
#include <functional>

namespace vantle::framework {

std::optional<std::size_t> FindRepeatedKey(const std::vector<StringMap::Entry>& entries) {
  // Open addressing over entry positions, at most half full; position + 1 marks a used slot.
  const std::size_t capacity = std::bit_ceil(entries.size() * 2 + 2);
  const std::size_t mask = capacity - 1;
  std::vector<std::size_t> slots(capacity, 0);
  const std::hash<std::string_view> hash;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string_view key = entries[i].first;
    for (std::size_t slot = hash(key) & mask;; slot = (slot + 1) & mask) {
      if (slots[slot] == 0) {
        slots[slot] = i + 1;
        break;
      }
      if (entries[slots[slot] - 1].first == key) return i;
    }
  }
  return std::nullopt;
}

}  // namespace vantle::framework
