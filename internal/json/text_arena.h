// Storage for texts that must outlive the buffer they were decoded in: copies are packed into
// large blocks, so that many small texts cost few allocations, and a stored text never moves
// (also when the arena itself is moved). Not thread-safe: one owner at a time.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

namespace vantle::json {

class TextArena {
 public:
  // A copy of `text` that lives as long as the arena.
  std::string_view Store(std::string_view text);

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;  // the unused end of the last block
  size_t free_size_ = 0;
};

}  // namespace vantle::json
