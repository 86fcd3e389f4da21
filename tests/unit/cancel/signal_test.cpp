#include "internal/cancel/signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vantle::cancel {
namespace {

TEST(SignalTest, RunsCallbacksOnceInOrder) {
  auto signal = Signal::Make();
  std::string calls;
  auto a = signal->OnCancel([&] { calls += "a"; });
  auto b = signal->OnCancel([&] { calls += "b"; });
  EXPECT_FALSE(signal->Cancelled());
  signal->Cancel();
  signal->Cancel();
  EXPECT_TRUE(signal->Cancelled());
  EXPECT_EQ(calls, "ab");
}

TEST(SignalTest, LateRegistrationRunsAtOnceAndDroppedOnesNever) {
  auto signal = Signal::Make();
  int dropped = 0;
  { auto r = signal->OnCancel([&] { ++dropped; }); }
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
  std::atomic<bool> started{false}, finished{false};
  auto r = std::make_unique<Signal::Registration>(signal->OnCancel([&] {
    started = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    finished = true;
  }));
  std::thread canceller([&] { signal->Cancel(); });
  while (!started) std::this_thread::yield();
  r.reset();
  EXPECT_TRUE(finished);
  canceller.join();
}

}  // namespace
}  // namespace vantle::cancel
