// Reading the process environment, directly or through a replaceable function, so that settings
// taken from environment variables can be tested without changing the real environment. A variable
// that is not set reads as empty. Thread-safe as long as nothing changes the environment meanwhile.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

namespace vantle::posix {

// Returns the value of an environment variable, "" when it is unset.
using Getenv = std::function<std::string(const char* name)>;

// The real process environment.
std::string ProcessGetenv(const char* name);

// The value of the first of `names` that is set and not empty, or "".
std::string FirstSet(const Getenv& getenv, std::initializer_list<const char*> names);

}  // namespace vantle::posix
