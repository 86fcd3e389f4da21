#include "internal/framework/string_map.h"

#include <bit>
#include <cstdint>
#include <functional>

namespace vantle::framework {
namespace {

// How many entries ahead the sweep asks for its slot's memory, so that it rarely waits for it.
constexpr std::size_t kPrefetchDistance = 16;

// A slot: the upper half of the key's hash beside the entry's position + 1 (0: free), so that
// probing compares keys only when their hashes agree.
uint64_t MakeSlot(uint64_t hash, std::size_t position) {
  return (hash & 0xFFFFFFFF00000000) | (position + 1);
}

std::size_t SlotPosition(uint64_t slot) { return static_cast<uint32_t>(slot) - 1; }

}  // namespace

std::optional<std::size_t> FindRepeatedKey(const std::vector<StringMap::Entry>& entries) {
  const std::size_t count = entries.size();
  std::vector<uint64_t> hashes(count);
  const std::hash<std::string_view> hash;
  for (std::size_t i = 0; i < count; ++i) hashes[i] = hash(entries[i].first);
  // Open addressing, at most half full.
  std::vector<uint64_t> slots(std::bit_ceil(count * 2 + 2), 0);
  const std::size_t mask = slots.size() - 1;
  for (std::size_t i = 0; i < count; ++i) {
    if (i + kPrefetchDistance < count) {
      __builtin_prefetch(&slots[hashes[i + kPrefetchDistance] & mask], 1);
    }
    for (std::size_t at = hashes[i] & mask;; at = (at + 1) & mask) {
      if (slots[at] == 0) {
        slots[at] = MakeSlot(hashes[i], i);
        break;
      }
      const bool same_hash = (slots[at] ^ hashes[i]) >> 32 == 0;
      if (same_hash && entries[SlotPosition(slots[at])].first == entries[i].first) return i;
    }
  }
  return std::nullopt;
}

}  // namespace vantle::framework
