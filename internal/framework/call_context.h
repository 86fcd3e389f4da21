// The context every provider and data source operation receives first: what belongs to the one
// protocol call it serves. Read-only for the operations; the signal and the logger are
// thread-safe.
#pragma once

#include "internal/cancel/signal.h"
#include "internal/logging/logger.h"

namespace vantle::framework {

struct CallContext {
  // Fires when the call ends, is abandoned, or the provider is asked to stop. Never null.
  cancel::SignalPtr signal;
  // The provider's own logger, its lines carrying the call's fields (request id, call name, the
  // type the call is about) as the protocol layer's lines do.
  logging::Logger log{logging::Module::kProvider};
};

}  // namespace vantle::framework
