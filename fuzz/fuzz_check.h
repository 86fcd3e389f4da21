// A check for fuzz targets: when an invariant does not hold, it says which and aborts, so that
// libFuzzer keeps the input that broke it. Header-only; safe from any thread.
#pragma once

#include <cstdio>
#include <cstdlib>

// Aborts with `what` when `condition` is false.
#define FUZZ_CHECK(condition, what)                                                    \
  do {                                                                                 \
    if (!(condition)) {                                                                \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, what); \
      std::abort();                                                                    \
    }                                                                                  \
  } while (0)
