// A child process for tests (a server binary, the provider): started with its standard output on a
// pipe the test can read lines from, ended with SIGTERM (then SIGKILL) when the owner goes away.
// Not thread-safe: one owner.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantle::testsupport {

class ChildProcess {
 public:
  // Starts argv[0] (looked up in PATH) with the rest as arguments; nullopt when it cannot start.
  static std::optional<ChildProcess> Start(const std::vector<std::string>& argv);
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // The next line of its standard output without the line feed; nullopt at end of output or when
  // none arrives within `limit`.
  std::optional<std::string> ReadLine(std::chrono::milliseconds limit);
  // The IPv4 TCP port it listens on, once it listens: for a server told to listen on port 0, so
  // that the kernel picks a port nobody holds and no other process can take it before the server.
  std::optional<uint16_t> ListeningPort() const;
  // Sends SIGTERM and waits; returns the wait status.
  int Stop();

 private:
  ChildProcess(pid_t pid, int stdout_fd) : pid_(pid), stdout_fd_(stdout_fd) {}

  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  std::string pending_;
  std::optional<int> status_;
};

}  // namespace vantle::testsupport
