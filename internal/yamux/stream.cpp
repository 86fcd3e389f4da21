/*
 * Moves bytes between one multiplexed stream and its local socket under flow control. Peer data
 * enters through Receive and waits in to_local_ until PumpToLocal writes it out; local data is
 * read by PumpFromLocal and framed straight into the session's output, with no buffer kept here.
 * recv_window_, consumed_ and the size of to_local_ add up to kInitialWindow at all times, which
 * also bounds the queue. The two directions end independently.
 */
#include "internal/yamux/stream.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "internal/yamux/frame.h"

namespace vantle::yamux {
namespace {

// Largest data frame we send; smaller than a window so that several streams interleave.
constexpr size_t kMaxChunk = 64 * 1024;

bool WouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

}  // namespace

Stream::Stream(uint32_t id, UniqueFd local)
    : id_(id),
      local_(std::move(local)),
      send_window_(kInitialWindow),
      recv_window_(kInitialWindow) {}

short Stream::WantedEvents(bool may_read) const {
  short events = 0;
  // At a zero window recv would be asked for zero bytes and return 0, which PumpFromLocal takes
  // for end of file, so reading has to wait for a grant.
  if (may_read && !fin_sent_ && send_window_ > 0) events |= POLLIN;
  if (!to_local_.empty()) events |= POLLOUT;
  return events;
}

Stream::Receipt Stream::Receive(std::string_view data) {
  // Checked first, so the size is known to fit in 32 bits when it is subtracted below.
  if (data.size() > recv_window_) return Receipt::kWindowExceeded;
  if (fin_received_ && !data.empty()) return Receipt::kAfterFin;
  recv_window_ -= static_cast<uint32_t>(data.size());
  to_local_.append(data);
  return Receipt::kOk;
}

void Stream::ReceiveFin() {
  fin_received_ = true;
  ShutLocalWriteIfDone();
}

bool Stream::GrowSendWindow(uint32_t delta) {
  // Subtracting on the right keeps the test itself from wrapping.
  if (delta > UINT32_MAX - send_window_) return false;
  send_window_ += delta;
  return true;
}

bool Stream::PumpFromLocal(std::string& out) {
  char buf[kMaxChunk];
  const size_t want = std::min<size_t>(kMaxChunk, send_window_);
  const ssize_t n = ::recv(local_.get(), buf, want, MSG_DONTWAIT);
  if (n < 0) return WouldBlock(errno);
  if (n == 0) {
    fin_sent_ = true;
    AppendFrame(out, {.type = FrameType::kWindowUpdate, .flags = kFlagFin, .stream_id = id_});
    return true;
  }
  const auto size = static_cast<uint32_t>(n);
  send_window_ -= size;
  AppendFrame(out, {.type = FrameType::kData, .stream_id = id_, .length = size},
              std::string_view(buf, size));
  return true;
}

bool Stream::PumpToLocal(std::string& out) {
  const ssize_t n =
      ::send(local_.get(), to_local_.data(), to_local_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n < 0) return WouldBlock(errno);
  to_local_.erase(0, static_cast<size_t>(n));
  consumed_ += static_cast<uint32_t>(n);
  // Granting in halves keeps the peer streaming without a window update per write.
  if (consumed_ >= kInitialWindow / 2 && !fin_received_) {
    AppendFrame(out, {.type = FrameType::kWindowUpdate, .stream_id = id_, .length = consumed_});
    recv_window_ += consumed_;
    consumed_ = 0;
  }
  // The last queued byte may have gone out after the FIN arrived; ReceiveFin covers the opposite
  // order.
  ShutLocalWriteIfDone();
  return true;
}

bool Stream::Finished() const { return fin_sent_ && local_write_shut_; }

void Stream::ShutLocalWriteIfDone() {
  if (!fin_received_ || !to_local_.empty() || local_write_shut_) return;
  ::shutdown(local_.get(), SHUT_WR);
  local_write_shut_ = true;
}

}  // namespace vantle::yamux
