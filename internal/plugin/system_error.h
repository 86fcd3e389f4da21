// Texts of system errors as Go's syscall package words them ("no such file or directory"): the
// C library's message with its first letter in lower case. Safe from any thread.
#pragma once

#include <absl/status/status.h>

#include <string>
#include <string_view>

namespace vantle::plugin {

// The text of the system error `error_number`.
std::string SystemErrorText(int error_number);

// A status for the system error `error_number`: the code that stands for it, the message `context`
// followed by its text.
absl::Status SystemError(int error_number, std::string_view context = {});

}  // namespace vantle::plugin
