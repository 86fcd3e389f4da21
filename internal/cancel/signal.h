// A cancellation signal: a one-shot flag that one call's parts share, with callbacks that run when
// it fires. Thread-safe: any thread may fire it, poll it or register callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vantle::cancel {

class Signal : public std::enable_shared_from_this<Signal> {
 public:
  // Unregisters its callback when destroyed; once the destructor returns the callback is neither
  // running (unless on this very thread) nor going to run.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&& other) noexcept;
    Registration& operator=(Registration&& other) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration();

   private:
    friend class Signal;
    Registration(std::weak_ptr<Signal> signal, uint64_t id) : signal_(std::move(signal)), id_(id) {}
    void Reset();
    std::weak_ptr<Signal> signal_;
    uint64_t id_ = 0;
  };

  static std::shared_ptr<Signal> Make();

  // True once Cancel has been called.
  bool Cancelled() const;

  // Fires the signal: runs every registered callback once, in registration order. Idempotent.
  void Cancel();

  // Runs `callback` when the signal fires, at once (on this thread) if it already has.
  [[nodiscard]] Registration OnCancel(std::function<void()> callback);

 private:
  Signal() = default;
  void Unregister(uint64_t id);

  mutable std::mutex mu_;
  bool cancelled_ = false;
  uint64_t next_id_ = 1;
  std::vector<std::pair<uint64_t, std::function<void()>>> callbacks_;
  // Held while callbacks run, so that Unregister can wait for a running callback to finish.
  std::recursive_mutex running_mu_;
};

using SignalPtr = std::shared_ptr<Signal>;

}  // namespace vantle::cancel
