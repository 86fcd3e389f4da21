// What the kernel says of a thread of this process, for tests that must know that another thread
// has come to a stop (blocked on a lock, a wait or a read) before they go on, without guessing how
// long that takes. Thread-safe.
#pragma once

#include <sys/types.h>

namespace vantle::testsupport {

// Whether thread `tid` (its gettid()) of this process sleeps in the kernel; false once it ended.
bool ThreadIsBlocked(pid_t tid);

}  // namespace vantle::testsupport
