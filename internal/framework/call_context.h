// The context every provider and data source operation receives first: what belongs to the one
// protocol call it serves. Read-only for the operations; the signal itself is thread-safe.
#pragma once

#include "internal/cancel/signal.h"

namespace vantle::framework {

struct CallContext {
  // Fires when the call ends, is abandoned, or the provider is asked to stop. Never null.
  cancel::SignalPtr signal;
};

}  // namespace vantle::framework
