#include "internal/json/secret_table.h"

#include <cstring>
#include <random>

namespace vantle::json {
namespace {

constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15;

// The index's seed is drawn once per process, so that a server cannot choose names that all land
// in one chain.
uint64_t Seed() {
  static const uint64_t seed = (uint64_t{std::random_device{}()} << 32 | std::random_device{}());
  return seed;
}

uint64_t Mix(uint64_t h) {
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93;
  h ^= h >> 32;
  return h;
}

// A fast hash over eight bytes a step.
uint64_t HashName(std::string_view name) {
  uint64_t h = Seed() ^ (name.size() * kMultiplier);
  const char* p = name.data();
  size_t left = name.size();
  for (; left >= 8; p += 8, left -= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    h = Mix(h ^ word) * kMultiplier;
  }
  uint64_t tail = 0;
  std::memcpy(&tail, p, left);
  return Mix(h ^ tail);
}

}  // namespace

void SecretTable::Put(std::string_view name, std::string_view value) {
  uint64_t hash = HashName(name);
  if ((entries_.size() + 1) * 2 > slots_.size()) Grow();
  size_t mask = slots_.size() - 1;
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    uint32_t taken = slots_[slot];
    if (taken == 0) {
      slots_[slot] = static_cast<uint32_t>(entries_.size() + 1);
      entries_.emplace_back(name, value);
      hashes_.push_back(hash);
      return;
    }
    auto& entry = entries_[taken - 1];
    if (hashes_[taken - 1] == hash && entry.first == name) {
      entry.second.assign(value);
      return;
    }
  }
}

void SecretTable::Clear() {
  entries_.clear();
  hashes_.clear();
  slots_.assign(slots_.size(), 0);
}

SecretEntries SecretTable::Take() {
  SecretEntries taken = std::move(entries_);
  entries_.clear();
  hashes_.clear();
  slots_.clear();
  return taken;
}

void SecretTable::Grow() {
  slots_.assign(slots_.empty() ? 16 : slots_.size() * 2, 0);
  for (uint32_t entry = 0; entry < entries_.size(); ++entry) Link(entry);
}

void SecretTable::Link(uint32_t entry) {
  size_t mask = slots_.size() - 1;
  size_t slot = hashes_[entry] & mask;
  while (slots_[slot] != 0) slot = (slot + 1) & mask;
  slots_[slot] = entry + 1;
}

}  // namespace vantle::json
