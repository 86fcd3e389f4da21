// SIGINT while serving: Terraform forwards the user's Ctrl-C to its plugins, which must go on
// serving until Terraform tells them to stop. Each SIGINT is counted and logged at trace level.
// Made and ended by the main thread; the counting runs on a thread of its own.
#pragma once

#include <memory>
#include <thread>

namespace vantle::plugin {

class InterruptCounter {
 public:
  // Catches SIGINT from now on. Returns null (SIGINT keeps its default effect) if the wake-up
  // pipe cannot be made.
  static std::unique_ptr<InterruptCounter> Start();
  // Gives SIGINT back its default effect and waits for the counting thread.
  ~InterruptCounter();
  InterruptCounter(const InterruptCounter&) = delete;
  InterruptCounter& operator=(const InterruptCounter&) = delete;

 private:
  InterruptCounter(int read_fd, int write_fd);
  void Count();

  int read_fd_;
  int write_fd_;
  std::thread thread_;
};

}  // namespace vantle::plugin
