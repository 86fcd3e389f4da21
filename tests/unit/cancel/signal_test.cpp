/*
 * Tests the cancellation signal: callbacks run once and in order of registration, one registered
 * after the cancel runs at once, and a dropped registration does not run. The last test holds a
 * callback midway with latches to see that ending its registration waits for it.
 */
#include "internal/cancel/signal.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <latch>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/thread_state.h"

namespace vantle::cancel {
namespace {

TEST(SignalTest, RunsCallbacksOnceInOrder) {
  auto signal = Signal::Make();
  std::string calls;
  auto a = signal->OnCancel([&] { calls += "a"; });
  auto b = signal->OnCancel([&] { calls += "b"; });
  EXPECT_FALSE(signal->Cancelled());
  signal->Cancel();
  // The second Cancel must add nothing: calls stays "ab" and does not become "abab".
  signal->Cancel();
  EXPECT_TRUE(signal->Cancelled());
  EXPECT_EQ(calls, "ab");
}

TEST(SignalTest, LateRegistrationRunsAtOnceAndDroppedOnesNever) {
  auto signal = Signal::Make();
  int dropped = 0;
  {
    auto r = signal->OnCancel([&] { ++dropped; });
  }
  signal->Cancel();
  EXPECT_EQ(dropped, 0);
  int late = 0;
  auto r = signal->OnCancel([&] { ++late; });
  EXPECT_EQ(late, 1);
}

TEST(SignalTest, RegistrationOutlivingSignalIsHarmless) {
  Signal::Registration r;
  {
    auto signal = Signal::Make();
    r = signal->OnCancel([] {});
  }
}

TEST(SignalTest, UnregisterWaitsForRunningCallback) {
  auto signal = Signal::Make();
  std::latch started(1), release(1);
  std::atomic<bool> finished{false};
  // Held by pointer so that another thread can end the registration with reset() while the
  // callback is still running.
  auto r = std::make_unique<Signal::Registration>(signal->OnCancel([&] {
    started.count_down();
    release.wait();
    finished = true;
  }));
  std::thread canceller([&] { signal->Cancel(); });
  started.wait();

  // Zero means the thread has not stored its id yet, so the loop below does not ask for its state.
  std::atomic<pid_t> unregisterer{0};
  std::atomic<bool> unregistered{false};
  bool finished_before_unregistered = false;
  std::thread unregistering([&] {
    unregisterer = gettid();
    r.reset();
    // Read right after reset() returns, so it is true if the reset waited until the callback had
    // set finished.
    finished_before_unregistered = finished;
    unregistered = true;
  });
  // The callback goes on once the unregistering thread waits for it, or did not wait at all.
  while (!unregistered && !(unregisterer != 0 && testsupport::ThreadIsBlocked(unregisterer))) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  release.count_down();
  unregistering.join();
  canceller.join();
  EXPECT_TRUE(finished_before_unregistered);
}

}  // namespace
}  // namespace vantle::cancel
