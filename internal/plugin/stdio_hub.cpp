/*
 * Pairs each forwarded piece with a waiting outlet, oldest first: Ready queues an outlet and wakes
 * a thread blocked in Hand, which pops it and offers the piece.
 */
#include "internal/plugin/stdio_hub.h"

namespace vantle::plugin {

void StdioHub::Ready(std::shared_ptr<StdioOutlet> outlet) {
  {
    std::lock_guard lock(mu_);
    ready_.push_back(std::move(outlet));
  }
  ready_changed_.notify_one();
}

bool StdioHub::Hand(StdioPiece piece) {
  for (;;) {
    std::shared_ptr<StdioOutlet> outlet;
    {
      std::unique_lock lock(mu_);
      ready_changed_.wait(lock, [this] { return closed_ || !ready_.empty(); });
      if (closed_) return false;
      // Popped before it is tried, so an outlet whose call has ended is dropped and the loop
      // offers the piece to another.
      outlet = std::move(ready_.front());
      ready_.pop_front();
    }
    // Outside the lock: taking starts a write whose completion may call Ready.
    if (outlet->Take(piece)) return true;
  }
}

void StdioHub::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    ready_.clear();
  }
  ready_changed_.notify_all();
}

}  // namespace vantle::plugin
