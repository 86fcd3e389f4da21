/*
 * Implements a one-shot flag with callbacks, using two mutexes: mu_ guards the flag and the
 * callback list, while running_mu_ is held for as long as Cancel runs callbacks. Cancel takes
 * running_mu_ before mu_, so no path may wait for running_mu_ while holding mu_. A Registration
 * holds the signal weakly and may outlive it.
 */
#include "internal/cancel/signal.h"

#include <utility>

namespace vantle::cancel {

std::shared_ptr<Signal> Signal::Make() { return std::shared_ptr<Signal>(new Signal()); }

bool Signal::Cancelled() const {
  std::lock_guard lock(mu_);
  return cancelled_;
}

void Signal::Cancel() {
  std::lock_guard running(running_mu_);
  std::vector<std::pair<uint64_t, std::function<void()>>> to_run;
  {
    std::lock_guard lock(mu_);
    if (cancelled_) return;
    cancelled_ = true;
    to_run.swap(callbacks_);
  }
  // mu_ is released by now, so a callback may itself poll the signal, register or unregister
  // without deadlock.
  for (auto& [id, callback] : to_run) callback();
}

Signal::Registration Signal::OnCancel(std::function<void()> callback) {
  {
    std::lock_guard lock(mu_);
    if (!cancelled_) {
      uint64_t id = next_id_++;
      callbacks_.emplace_back(id, std::move(callback));
      return Registration(weak_from_this(), id);
    }
  }
  // Run outside mu_; the empty Registration returned has id 0, so its Reset does nothing.
  callback();
  return Registration();
}

void Signal::Unregister(uint64_t id) {
  {
    std::lock_guard lock(mu_);
    std::erase_if(callbacks_, [id](const auto& entry) { return entry.first == id; });
  }
  // Wait out a Cancel that may be running this callback right now (re-entrant on its own thread).
  std::lock_guard running(running_mu_);
}

Signal::Registration::Registration(Registration&& other) noexcept
    : signal_(std::move(other.signal_)), id_(std::exchange(other.id_, 0)) {}

Signal::Registration& Signal::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    Reset();
    signal_ = std::move(other.signal_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

Signal::Registration::~Registration() { Reset(); }

void Signal::Registration::Reset() {
  if (id_ == 0) return;
  if (auto signal = signal_.lock()) signal->Unregister(id_);
  id_ = 0;
  signal_.reset();
}

}  // namespace vantle::cancel
