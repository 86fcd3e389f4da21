#include "internal/plugin/core_dumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace vantle::plugin {

void DisableCoreDumps() {
#if !VANTLE_CORE_DUMPS
  // Neither call can fail: lowering a limit is always allowed, and so is giving up dumpability.
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

}  // namespace vantle::plugin
