// One accepted stream of a server session: its local descriptor, both flow-control windows, and the
// bytes on their way to the local side. Frames it has to send are appended to the session's output.
// Not thread-safe: owned and driven by the session thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/yamux/unique_fd.h"

namespace vantle::yamux {

class Stream {
 public:
  enum class Receipt { kOk, kWindowExceeded, kAfterFin };

  // REQUIRES: `local` is a connected, non-blocking stream socket.
  Stream(uint32_t id, UniqueFd local);

  uint32_t id() const { return id_; }
  int local_fd() const { return local_.get(); }

  // The poll events the stream waits for on its local descriptor; 0 when none.
  // `may_read` is false while the session holds back new output.
  short WantedEvents(bool may_read) const;

  // Peer frames. Receive queues data for the local side; it fails when the data goes beyond the
  // window the peer was given or comes after the peer's FIN.
  Receipt Receive(std::string_view data);
  void ReceiveFin();
  // False when the peer's window grows past what 32 bits hold.
  bool GrowSendWindow(uint32_t delta);

  // Local side, on poll readiness. Each returns false when the stream has to be reset (the local
  // side failed); otherwise appends to `out` the frames that the work produced.
  bool PumpFromLocal(std::string& out);
  bool PumpToLocal(std::string& out);

  // The local side has closed its end (or stopped writing) and the peer was told.
  bool LocalEnded() const { return fin_sent_; }
  // Both directions are over: FIN sent and received, every received byte handed on.
  bool Finished() const;

 private:
  void ShutLocalWriteIfDone();

  uint32_t id_;
  UniqueFd local_;
  uint32_t send_window_;   // bytes the peer still accepts from us
  uint32_t recv_window_;   // bytes the peer may still send before we grant more
  uint32_t consumed_ = 0;  // bytes handed to the local side and not yet granted back
  std::string to_local_;   // received, not yet written to the local side
  bool fin_received_ = false;
  bool local_write_shut_ = false;  // FIN passed on to the local side (after to_local_ drained)
  bool fin_sent_ = false;          // the local side reached end of file and the peer was told
};

}  // namespace vantle::yamux
