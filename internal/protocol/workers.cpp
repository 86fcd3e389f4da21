#include "internal/protocol/workers.h"

#include <utility>

namespace vantle::protocol {

Workers::~Workers() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void Workers::Start(std::function<void()> task) {
  std::lock_guard lock(mu_);
  if (unclaimed_idle_ > 0) {
    queue_.push_back(std::move(task));  // first: if it throws, the idle count still holds
    --unclaimed_idle_;
    wake_.notify_one();
    return;
  }
  // A thread that cannot be made throws before it is added: nothing has changed then.
  threads_.emplace_back([this, first = std::move(task)]() mutable { Loop(std::move(first)); });
}

void Workers::Loop(std::function<void()> first) {
  first();
  first = nullptr;  // release what the task captured before waiting
  std::unique_lock lock(mu_);
  for (;;) {
    ++unclaimed_idle_;
    wake_.wait(lock, [this] { return !queue_.empty() || stopping_; });
    if (queue_.empty()) return;
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
  }
}

}  // namespace vantle::protocol
