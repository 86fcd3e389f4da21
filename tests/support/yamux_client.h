// A small multiplexer client for tests, written apart from the server session so that the two
// check each other: it opens streams, writes within the server's windows, grants windows back as
// the test reads, answers nothing it does not have to, and records what the server sent (acks,
// FINs, resets, pongs, go-away) and whether the server ever overran a window. Thread-safe: one
// reader thread demultiplexes, any thread may call the methods.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "internal/yamux/unique_fd.h"

namespace vantle::testsupport {

inline constexpr uint32_t kYamuxWindow = 256 * 1024;

// One raw frame header, encoded by the client's own code.
std::string RawYamuxFrame(uint8_t version, uint8_t type, uint16_t flags, uint32_t stream_id,
                          uint32_t length, std::string_view payload = {});

class YamuxClient {
 public:
  explicit YamuxClient(yamux::UniqueFd connection);
  ~YamuxClient();

  // Opens the next odd stream id with a SYN window update.
  uint32_t Open();
  // Writes all of `data`, waiting for window as needed; false if the stream or connection ended.
  bool Write(uint32_t id, std::string_view data);
  void CloseWrite(uint32_t id);
  void Reset(uint32_t id);
  void SendRaw(std::string_view bytes);
  // Closes the client's side of the connection for writing (the server reads end of file).
  void HangUp();

  // Takes what has arrived on the stream, waiting for at least one byte; empty once the stream
  // ended (FIN, reset or connection gone). Grants the taken bytes back to the server.
  std::string ReadSome(uint32_t id);
  std::string ReadToEnd(uint32_t id);
  // Waits until `size` bytes sit unread on the stream; false if it ends first.
  bool WaitBuffered(uint32_t id, size_t size);
  size_t Buffered(uint32_t id);

  bool Ping(uint32_t value);
  bool WaitAcked(uint32_t id);
  bool WaitReset(uint32_t id);
  bool WaitFin(uint32_t id);
  std::optional<uint32_t> WaitGoAway();
  bool WaitClosed();
  // True once the server sent more data on some stream than the window allowed.
  bool WindowOverrun();

  // Carries the stream's bytes to and from `local` on two threads until both directions end.
  void Bridge(uint32_t id, yamux::UniqueFd local);

 private:
  struct StreamState {
    std::string inbox;
    uint32_t recv_window = kYamuxWindow;
    uint32_t send_window = kYamuxWindow;
    bool acked = false, fin = false, reset = false;
  };
  void ReadLoop();
  bool ReadFull(char* buf, size_t size);
  void HandleFrame(uint8_t type, uint16_t flags, uint32_t id, uint32_t length, std::string payload);
  void Send(const std::string& bytes);
  template <typename Pred>
  bool WaitFor(std::unique_lock<std::mutex>& lock, Pred pred);

  yamux::UniqueFd connection_;
  std::mutex write_mu_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<uint32_t, StreamState> streams_;
  std::set<uint32_t> pongs_;
  std::optional<uint32_t> go_away_;
  uint32_t next_id_ = 1;
  bool closed_ = false;
  bool overrun_ = false;
  std::mutex bridge_mu_;  // guards the two below
  std::vector<std::thread> bridges_;
  std::vector<yamux::UniqueFd> bridge_fds_;
  std::thread reader_;
};

}  // namespace vantle::testsupport
