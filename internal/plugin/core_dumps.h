// Core dumps of the provider process: off, because a dump would hold the token and the secrets
// read (in the environment, the configuration, the answers' bodies) and would land on disk or in
// a crash collector for anyone who can read those. Called by the main thread first of all.
#pragma once

namespace vantle::plugin {

// Sets the core-size limit, soft and hard, to 0 and makes the process not dumpable: no core file
// and no core handed to a collector, and only root (CAP_SYS_PTRACE) may attach a debugger or read
// the process's memory, descriptors and maps under /proc. Irreversible for the process. A build
// configured with -DVANTLE_CORE_DUMPS=ON leaves both as the environment set them, for debugging.
void DisableCoreDumps();

}  // namespace vantle::plugin
