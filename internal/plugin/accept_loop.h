// The thread that accepts connections on the plugin's socket and hands each one to the RPC
// server. Connections are accepted here, not by gRPC, so that the socket is ours (path, group,
// mode, removal) and so that a connection can go elsewhere first (multiplexing). Transient
// failures (too many open files, an aborted connection) are retried after a pause that grows up
// to a second; any other failure ends the loop and is reported. Made and ended by the main thread.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace vantle::plugin {

// Takes a connected, non-blocking, close-on-exec socket and serves it; owns it from then on.
using ConnectionSink = std::function<void(int fd)>;

class AcceptLoop {
 public:
  // Starts accepting on `listen_fd` (non-blocking) at once; `path` names the socket in error
  // texts ("accept unix <path>: ..."). `on_failure` gets, on the loop's thread, the text of the
  // failure that ends the loop. REQUIRES: `listen_fd` stays open until Stop returns.
  AcceptLoop(int listen_fd, std::string path, ConnectionSink sink,
             std::function<void(const std::string&)> on_failure);
  ~AcceptLoop();
  AcceptLoop(const AcceptLoop&) = delete;
  AcceptLoop& operator=(const AcceptLoop&) = delete;

  // Stops accepting and waits for the thread. Idempotent.
  void Stop();

 private:
  void Run();
  // True when the loop should go on after `error_number`; sleeps as needed (or until stopped).
  bool Pause(int error_number, int& delay_ms);

  int listen_fd_;
  std::string path_;
  ConnectionSink sink_;
  std::function<void(const std::string&)> on_failure_;
  int wake_fd_;  // eventfd: Stop makes it readable
  std::thread thread_;
};

}  // namespace vantle::plugin
