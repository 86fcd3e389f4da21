// SIGINT while serving, caught and counted. Terraform forwards the user's Ctrl-C to its plugins,
// which must go on serving until Terraform tells them to stop; a provider serving on its own for
// a debugger stops instead. Which of these happens is the handler's business. Made and ended by
// the main thread; the handler runs on a thread of its own, never in the signal handler.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace vantle::plugin {

class InterruptCounter {
 public:
  // Catches SIGINT from now on and calls `on_interrupt` with 1, 2, ... for each one. Returns null
  // (SIGINT keeps its default effect) if the wake-up pipe cannot be made.
  static std::unique_ptr<InterruptCounter> Start(std::function<void(int64_t count)> on_interrupt);
  // Gives SIGINT back its default effect and waits for the counting thread.
  ~InterruptCounter();
  InterruptCounter(const InterruptCounter&) = delete;
  InterruptCounter& operator=(const InterruptCounter&) = delete;

 private:
  InterruptCounter(int read_fd, int write_fd, std::function<void(int64_t count)> on_interrupt);
  void Count();

  int read_fd_;
  int write_fd_;
  std::function<void(int64_t count)> on_interrupt_;
  std::thread thread_;
};

}  // namespace vantle::plugin
