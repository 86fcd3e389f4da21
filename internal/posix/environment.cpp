/*
 * Looks up environment variables so that callers see an unset one and an empty one alike.
 */
#include "internal/posix/environment.h"

#include <cstdlib>

namespace vantle::posix {

std::string ProcessGetenv(const char* name) {
  const char* value = std::getenv(name);
  // Building a std::string from a null pointer is undefined behaviour.
  return value ? value : "";
}

std::string FirstSet(const Getenv& getenv, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (std::string value = getenv(name); !value.empty()) return value;
  }
  return "";
}

}  // namespace vantle::posix
