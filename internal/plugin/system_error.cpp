#include "internal/plugin/system_error.h"

#include <cctype>
#include <cstring>

namespace vantle::plugin {

std::string SystemErrorText(int error_number) {
  char buffer[256];
  // The GNU strerror_r returns the message, which may or may not be in `buffer`.
  std::string text = strerror_r(error_number, buffer, sizeof buffer);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

absl::Status SystemError(int error_number, std::string_view context) {
  return absl::Status(absl::ErrnoToStatusCode(error_number),
                      std::string(context) + SystemErrorText(error_number));
}

}  // namespace vantle::plugin
