#include "internal/protocol/stop_source.h"

#include <utility>

namespace vantle::protocol {

StopSource::StopSource() : current_(cancel::Signal::Make()) {}

cancel::Signal::Registration StopSource::Link(const cancel::SignalPtr& call) {
  cancel::SignalPtr stop;
  {
    std::lock_guard lock(mu_);
    stop = current_;
  }
  // Weak: the call's signal belongs to the call, and the link must not keep it alive.
  return stop->OnCancel([weak = std::weak_ptr<cancel::Signal>(call)] {
    if (auto signal = weak.lock()) signal->Cancel();
  });
}

void StopSource::Stop() { Fire(cancel::Signal::Make()); }

void StopSource::StopForever() { Fire(nullptr); }

void StopSource::Fire(cancel::SignalPtr next) {
  cancel::SignalPtr fired;
  {
    std::lock_guard lock(mu_);
    fired = next ? std::exchange(current_, std::move(next)) : current_;
  }
  // Outside the lock: the calls' own callbacks may take time, and new calls must not wait on them.
  fired->Cancel();
}

}  // namespace vantle::protocol
