// Writing a whole text to a descriptor, whatever size of pieces write(2) takes it in. Safe from any
// thread; pieces of texts written at once from several threads may interleave.
#pragma once

#include <string_view>

namespace vantle::posix {

// Writes every byte of `bytes` to `fd`, going on after a partial write or an interrupted one.
// Returns false, the rest unwritten, once the descriptor fails.
bool WriteAll(int fd, std::string_view bytes);

}  // namespace vantle::posix
