#include "tests/support/thread_state.h"

#include <fstream>
#include <string>

namespace vantle::testsupport {

bool ThreadIsBlocked(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // "tid (name) state ...": the name may hold anything, so the state follows the last ')'.
  const std::size_t name_end = line.rfind(')');
  if (name_end == std::string::npos || name_end + 2 >= line.size()) return false;
  const char state = line[name_end + 2];
  return state == 'S' || state == 'D';  // interruptible or uninterruptible sleep
}

}  // namespace vantle::testsupport
