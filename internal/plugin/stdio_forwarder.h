// The two forwarding pipes: once the handshake line is out, descriptors 1 and 2 are pointed at
// them and two threads read them in pieces of at most 1024 bytes and hand each piece to the hub.
// The log output is moved to a saved copy of descriptor 2 first, so log lines still reach
// Terraform directly. Made and ended by the main thread.
#pragma once

#include <absl/status/statusor.h>

#include <memory>
#include <string>
#include <thread>

#include "internal/plugin/stdio_hub.h"

namespace vantle::plugin {

class StdioForwarder {
 public:
  // Creates the two pipes; fails with the system's text.
  static absl::StatusOr<std::unique_ptr<StdioForwarder>> Create();
  ~StdioForwarder();
  StdioForwarder(const StdioForwarder&) = delete;
  StdioForwarder& operator=(const StdioForwarder&) = delete;

  // Saves descriptors 1 and 2, binds the log output to the saved 2, points 1 and 2 at the pipes
  // and starts forwarding to `hub`. REQUIRES: called once; `hub` outlives this object.
  void Start(StdioHub& hub);

  // Closes the hub, points 1 at /dev/null and 2 back where it was, and waits for both threads,
  // which then read end of file. Output not yet taken is dropped. Idempotent.
  void Stop();

 private:
  struct Pipe {
    int read = -1;
    int write = -1;
  };

  StdioForwarder(Pipe out, Pipe err) : out_(out), err_(err) {}
  static void Forward(int fd, StdioChannel channel, StdioHub& hub);

  Pipe out_;
  Pipe err_;
  // Copies of the original 1 and 2, open for the rest of the process: Terraform's end of
  // standard output stays open as with any plugin, and log lines go to the copy of 2.
  int saved_out_ = -1;
  int saved_err_ = -1;
  StdioHub* hub_ = nullptr;
  std::thread out_thread_;
  std::thread err_thread_;
};

}  // namespace vantle::plugin
