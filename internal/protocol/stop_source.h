// The provider-wide stop signal from which every protocol call's cancellation hangs. StopProvider
// fires the calls in flight and installs a fresh signal, so calls that start afterwards run
// normally; a stopping server fires them all for good. Thread-safe.
#pragma once

#include <mutex>

#include "internal/cancel/signal.h"

namespace vantle::protocol {

class StopSource {
 public:
  StopSource();

  // Arranges for `call` to fire at the next Stop/StopForever; the link ends with the returned
  // registration. A call linked after StopForever fires at once.
  [[nodiscard]] cancel::Signal::Registration Link(const cancel::SignalPtr& call);

  // Fires every linked call, then lets later calls run normally.
  void Stop();

  // Fires every linked call and every call linked from now on.
  void StopForever();

 private:
  // Swaps in `next` (null: keep the fired one for good) and fires the previous signal.
  void Fire(cancel::SignalPtr next);

  std::mutex mu_;
  cancel::SignalPtr current_;  // guarded by mu_; never null
};

}  // namespace vantle::protocol
