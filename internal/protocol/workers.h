// Threads for protocol calls that may wait (a data source read waiting on its server), so that
// gRPC's own callback threads never block. A task starts at once: an idle thread takes it, or a
// new thread is made; threads are kept for later tasks and joined at destruction. When no thread
// can be made the task is refused, not queued. Thread-safe.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace vantle::protocol {

class Workers {
 public:
  Workers() = default;
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  // Waits for every posted task to finish.
  ~Workers();

  // Runs `task` on a worker thread. Fails, dropping `task` unrun, when no thread could be made
  // for it or no memory could hold it. REQUIRES: the destructor has not begun.
  template <class Task>
  [[nodiscard]] std::error_code Post(Task task) noexcept {
    try {
      Start(std::function<void()>(std::move(task)));
    } catch (const std::system_error& e) {
      return e.code();
    } catch (const std::bad_alloc&) {
      return std::make_error_code(std::errc::not_enough_memory);
    }
    return {};
  }

 private:
  void Start(std::function<void()> task);
  void Loop(std::function<void()> first);

  std::mutex mu_;
  std::condition_variable wake_;
  // Tasks handed to idle threads; never longer than the number of threads waiting.
  std::deque<std::function<void()>> queue_;
  int unclaimed_idle_ = 0;  // threads waiting that no queued task is meant for yet
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace vantle::protocol
