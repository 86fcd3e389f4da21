#include "internal/json/secret_table.h"

#include <sys/random.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>

namespace vantle::json {
namespace {

constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15;

// The most entries ReserveFor makes room for (32 MiB of entry list).
constexpr size_t kMaxReservedEntries = size_t{1} << 20;

// How many entries ahead the index sweep asks for its slot's memory.
constexpr size_t kPrefetchDistance = 32;

uint64_t Mix(uint64_t h) {
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93;
  h ^= h >> 32;
  return h;
}

// A fast hash over eight bytes a step.
uint64_t HashName(std::string_view name, uint64_t seed) {
  uint64_t h = seed ^ (name.size() * kMultiplier);
  const char* p = name.data();
  size_t left = name.size();
  for (; left >= 8; p += 8, left -= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    h = Mix(h ^ word) * kMultiplier;
  }
  // The last bytes as one load (overlapping the words before when the name is long enough):
  // bytes stored one by one and then loaded as a word stall the processor.
  uint64_t tail = 0;
  if (name.size() >= 8) {
    std::memcpy(&tail, name.data() + name.size() - 8, 8);
  } else {
    for (size_t i = 0; i < left; ++i) tail |= uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  }
  return Mix(h ^ tail);
}

// An index slot: the upper half of the name's hash beside the entry's position + 1 (0: free), so
// that probing compares names only when their hashes agree.
uint64_t MakeSlot(uint64_t hash, size_t position) {
  return (hash & 0xFFFFFFFF00000000) | (position + 1);
}

size_t SlotPosition(uint64_t slot) { return static_cast<uint32_t>(slot) - 1; }

}  // namespace

// The seed is drawn once per process, so that a server cannot choose names that all land in one
// chain of the index. Without a random source at hand the clock stands in.
uint64_t SecretTable::ProcessSeed() {
  static const uint64_t seed = [] {
    uint64_t drawn = 0;
    if (getrandom(&drawn, sizeof(drawn), GRND_NONBLOCK) != static_cast<ssize_t>(sizeof(drawn))) {
      drawn = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    return drawn;
  }();
  return seed;
}

void SecretTable::ReserveFor(size_t body_size) {
  // A typical entry takes 64 bytes of body or more. Room reserved beyond the entries that come is
  // address space that is never touched; the cap keeps a huge body from asking for much of it.
  size_t expected = std::min(body_size / 64, kMaxReservedEntries);
  entries_.reserve(expected);
  hashes_.reserve(expected);
}

void SecretTable::Add(std::string_view name, std::string_view value) {
  entries_.emplace_back(name, value);
  hashes_.push_back(HashName(name, seed_));
}

void SecretTable::Clear() {
  entries_.clear();
  hashes_.clear();
}

size_t SecretTable::FindSlot(const std::vector<uint64_t>& slots, uint64_t hash,
                             std::string_view name) const {
  const size_t mask = slots.size() - 1;
  size_t at = hash & mask;
  for (; slots[at] != 0; at = (at + 1) & mask) {
    bool same_hash = (slots[at] ^ hash) >> 32 == 0;
    if (same_hash && entries_[SlotPosition(slots[at])].first == name) break;
  }
  return at;
}

SecretViews SecretTable::Take() {
  const size_t count = entries_.size();
  std::vector<uint64_t> slots(std::bit_ceil(count * 2 + 2), 0);
  size_t kept = 0;  // entries_[0, kept) are the unique ones so far
  for (size_t i = 0; i < count; ++i) {
    if (i + kPrefetchDistance < count) {
      __builtin_prefetch(&slots[hashes_[i + kPrefetchDistance] & (slots.size() - 1)], 1);
    }
    size_t at = FindSlot(slots, hashes_[i], entries_[i].first);
    if (slots[at] != 0) {
      entries_[SlotPosition(slots[at])].second = entries_[i].second;
      continue;
    }
    slots[at] = MakeSlot(hashes_[i], kept);
    entries_[kept] = entries_[i];
    ++kept;
  }
  entries_.resize(kept);
  SecretViews taken = std::move(entries_);
  Clear();
  return taken;
}

}  // namespace vantle::json
