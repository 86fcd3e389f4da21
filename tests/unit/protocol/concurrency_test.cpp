// The protocol layer's own concurrency pieces, without gRPC, so that ThreadSanitizer sees every
// synchronisation they rely on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "internal/protocol/stop_source.h"
#include "internal/protocol/workers.h"

namespace vantle::protocol {
namespace {

TEST(StopSourceTest, StopFiresLinkedCallsOnlyAndLaterCallsRunNormally) {
  StopSource stop;
  auto linked = cancel::Signal::Make();
  auto unlinked = cancel::Signal::Make();
  auto link = stop.Link(linked);
  {
    auto dropped = stop.Link(unlinked);  // a call that ended before the stop
  }
  stop.Stop();
  EXPECT_TRUE(linked->Cancelled());
  EXPECT_FALSE(unlinked->Cancelled());

  auto later = cancel::Signal::Make();
  auto later_link = stop.Link(later);
  EXPECT_FALSE(later->Cancelled());
  stop.Stop();
  EXPECT_TRUE(later->Cancelled());
}

TEST(StopSourceTest, StopForeverFiresEveryCallFromNowOn) {
  StopSource stop;
  auto before = cancel::Signal::Make();
  auto link = stop.Link(before);
  stop.StopForever();
  EXPECT_TRUE(before->Cancelled());
  auto after = cancel::Signal::Make();
  auto after_link = stop.Link(after);
  EXPECT_TRUE(after->Cancelled());
}

TEST(StopSourceTest, StopsRacingWithCallsThatComeAndGo) {
  StopSource stop;
  std::atomic<bool> done{false};
  std::thread stopper([&] {
    while (!done) stop.Stop();
  });
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        auto signal = cancel::Signal::Make();
        auto link = stop.Link(signal);
        if (i % 2 == 0) signal->Cancel();  // the call ends on its own
      }
    });
  }
  for (auto& caller : callers) caller.join();
  done = true;
  stopper.join();
  auto last = cancel::Signal::Make();
  auto link = stop.Link(last);
  stop.Stop();
  EXPECT_TRUE(last->Cancelled());
}

// Counts arrivals; Wait returns true once `n` have arrived (false after 30 s).
class Gate {
 public:
  void Arrive() {
    std::lock_guard lock(mu_);
    ++arrived_;
    changed_.notify_all();
  }
  bool Wait(int n) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return arrived_ >= n; });
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  int arrived_ = 0;
};

TEST(WorkersTest, EveryTaskStartsAtOnceEvenWhileOthersWait) {
  constexpr int kTasks = 12;
  Gate started;
  Gate release;
  std::atomic<int> finished{0};
  {
    Workers workers;
    for (int round = 0; round < 2; ++round) {  // the second round reuses idle threads
      for (int i = 0; i < kTasks; ++i) {
        ASSERT_FALSE(workers.Post([&, round] {
          started.Arrive();
          release.Wait(1 + round);
          ++finished;
        }));
      }
      // Each task waits for the release, so they can all have started only if none queued
      // behind another.
      ASSERT_TRUE(started.Wait(kTasks * (round + 1)));
      release.Arrive();
    }
  }  // destruction waits for every task
  EXPECT_EQ(finished, 2 * kTasks);
}

}  // namespace
}  // namespace vantle::protocol
