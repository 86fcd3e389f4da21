// Texts of system errors as Go's syscall package words them ("no such file or directory"): the
// C library's message with its first letter in lower case. Safe from any thread.
#pragma once

#include <string>

namespace vantle::plugin {

std::string SystemErrorText(int error_number);

}  // namespace vantle::plugin
