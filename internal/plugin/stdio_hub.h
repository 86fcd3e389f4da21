// Where the forwarding threads meet the open StreamStdio calls: each piece of output is handed
// straight to one call that is ready for it, with no buffer between, so a forwarding thread waits
// until some call takes its piece. Thread-safe.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace vantle::plugin {

enum class StdioChannel { kStdout = 1, kStderr = 2 };

struct StdioPiece {
  StdioChannel channel = StdioChannel::kStdout;
  std::string data;
};

// One open call's side: it takes one piece at a time.
class StdioOutlet {
 public:
  virtual ~StdioOutlet() = default;
  // Starts sending `piece`; false (leaving `piece` as it was) when the call has ended.
  virtual bool Take(StdioPiece& piece) = 0;
};

class StdioHub {
 public:
  // `outlet` is ready for one piece; it is given at most one before it calls Ready again.
  void Ready(std::shared_ptr<StdioOutlet> outlet);

  // Waits until a ready outlet takes `piece`; false once the hub is closed.
  bool Hand(StdioPiece piece);

  // Wakes every Hand and makes it, and every later one, return false.
  void Close();

 private:
  std::mutex mu_;
  std::condition_variable ready_changed_;
  std::deque<std::shared_ptr<StdioOutlet>> ready_;
  bool closed_ = false;
};

}  // namespace vantle::plugin
