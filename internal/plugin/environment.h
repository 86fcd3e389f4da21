// Reading the process environment the way the plugin handshake does: a variable that is not set
// reads as empty. Safe from any thread as long as nothing changes the environment.
#pragma once

#include <cstdlib>
#include <string>

namespace vantle::plugin {

inline std::string Getenv(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace vantle::plugin
