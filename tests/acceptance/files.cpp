/*
 * Copies whole files through binary streams, so line endings stay as they are.
 */
#include "tests/acceptance/files.h"

#include <fstream>
#include <sstream>

namespace vantle::acceptance {

std::optional<std::string> ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  // An empty file sets failbit on text, yet str() still returns an empty string, not nullopt.
  text << in.rdbuf();
  return text.str();
}

bool WriteFileText(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace vantle::acceptance
