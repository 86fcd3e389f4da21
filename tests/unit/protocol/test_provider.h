// A small provider on the framework, for driving the protocol handlers: provider type "testprov"
// with a configuration block (endpoint, token), a data source and an ephemeral resource that echo
// their configuration (both "testprov_echo"), and a data source whose read waits until its call's
// signal fires ("testprov_wait").
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "internal/framework/provider.h"

namespace vantle::protocol::testing {

// What the waiting reads have done so far; the test waits on it. Thread-safe.
class WaitTracker {
 public:
  // A read has started; `already_cancelled` says whether its signal had fired before it began.
  void Started(bool already_cancelled);
  void Cancelled();
  // Blocks until `n` reads have started / seen their signal fire (false after 30 s).
  bool WaitStarted(int n);
  bool WaitCancelled(int n);
  int cancelled();
  // Reads that found their signal already fired when they started.
  int started_cancelled();

 private:
  bool WaitFor(const int& counter, int n);
  std::mutex mu_;
  std::condition_variable changed_;
  int started_ = 0;
  int cancelled_ = 0;
  int started_cancelled_ = 0;
};

std::unique_ptr<framework::Provider> NewTestProvider(WaitTracker* tracker);

}  // namespace vantle::protocol::testing
