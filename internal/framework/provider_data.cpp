/*
 * Names the held type for messages, with the raw type_info name as fallback.
 */
#include "internal/framework/provider_data.h"

#include <cxxabi.h>

#include <cstdlib>

namespace vantle::framework {

std::string ProviderData::TypeName() const {
  if (type_ == nullptr) return "<nil>";
  int status = 0;
  char* demangled = abi::__cxa_demangle(type_->name(), nullptr, nullptr, &status);
  if (status != 0 || demangled == nullptr) return type_->name();
  std::string name = demangled;
  // __cxa_demangle returns malloc'd memory, so free releases it after the copy.
  std::free(demangled);
  return name;
}

}  // namespace vantle::framework
