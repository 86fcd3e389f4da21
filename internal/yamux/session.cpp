/*
 * Runs a poll loop on one thread that moves bytes between one connection and many local
 * descriptors. Bytes from the connection gather in input_, are cut into frames and go to the
 * stream they name; what goes back, control frames included, is appended to output_ and sent by
 * FlushConnection. The first call of End sets result_, which stops the loop, and Finish then
 * closes everything. Shutdown touches only grace_ms_ and wake_, so a request from another thread
 * reaches the loop as an eventfd event.
 */
#include "internal/yamux/session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "internal/yamux/stream.h"

namespace vantle::yamux {
namespace {

constexpr size_t kReadChunk = 64 * 1024;

// EINTR belongs here because the callers just return to the poll loop, which tries again.
bool WouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

// A peer that went away shows as a reset or a broken pipe depending on what was in flight.
bool PeerGone(int err) { return err == ECONNRESET || err == EPIPE; }

bool SetNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

std::string ErrnoText(const char* what, int err) {
  return std::string(what) + ": " + std::strerror(err);
}

std::string StreamText(const char* what, uint32_t id) {
  return std::string(what) + " " + std::to_string(id);
}

// A window update of length 0 grants nothing, so it can carry flags alone.
Header StreamControl(uint32_t id, uint16_t flags) {
  return {.type = FrameType::kWindowUpdate, .flags = flags, .stream_id = id};
}

}  // namespace

ServerSession::ServerSession(UniqueFd connection, StreamOpener opener, SessionOptions options)
    : connection_(std::move(connection)),
      wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      opener_(std::move(opener)),
      options_(options) {}

ServerSession::~ServerSession() = default;

// A setup failure sets result_, so the loop is skipped but Finish still closes the connection.
SessionResult ServerSession::Run() {
  if (!wake_.valid()) End(SessionEnd::kIoError, ErrnoText("eventfd", errno));
  if (!SetNonBlocking(connection_.get())) End(SessionEnd::kIoError, ErrnoText("fcntl", errno));
  while (!result_) PollOnce();
  Finish();
  return *result_;
}

void ServerSession::Shutdown(std::chrono::milliseconds grace) {
  // Keeps the minimum: 5000 and then 1000 stores 1000, and a later 3000 changes nothing. A failed
  // exchange reloads `current`, so the comparison is made again.
  int64_t current = grace_ms_.load();
  while (grace.count() < current && !grace_ms_.compare_exchange_weak(current, grace.count())) {
  }
  // Signalled after the grace period is stored, so the loop it wakes reads a value at least that
  // short.
  const uint64_t one = 1;
  // A full counter still wakes the poll, so a failed write loses nothing.
  [[maybe_unused]] ssize_t n = ::write(wake_.get(), &one, sizeof one);
}

void ServerSession::PollOnce() {
  // Tested once per round, so output_ may pass the mark within a round; reading resumes when it
  // has drained below it.
  const bool may_read = output_.size() < options_.output_high_water;
  std::vector<pollfd> fds;
  std::vector<uint32_t> ids;  // stream of fds[i + 2]
  fds.push_back({wake_.get(), POLLIN, 0});
  // POLLOUT is asked for only while output waits; an idle writable socket would otherwise end
  // every poll at once.
  const short connection_events =
      static_cast<short>((may_read ? POLLIN : 0) | (output_.empty() ? 0 : POLLOUT));
  fds.push_back({connection_.get(), connection_events, 0});
  for (const auto& [id, stream] : streams_) {
    // Descriptors with nothing to wait for stay out, so a hang-up cannot wake the loop for nothing.
    if (const short events = stream->WantedEvents(may_read); events != 0) {
      fds.push_back({stream->local_fd(), events, 0});
      ids.push_back(id);
    }
  }
  if (::poll(fds.data(), fds.size(), PollTimeoutMs()) < 0) {
    if (errno != EINTR) End(SessionEnd::kIoError, ErrnoText("poll", errno));
    return;
  }
  // Comes before the connection is read, so streams opened by frames of this same round are
  // already refused.
  if (fds[0].revents != 0) BeginDrain();
  const short ready = fds[1].revents;
  if ((ready & (POLLOUT | POLLERR | POLLHUP)) && !output_.empty()) FlushConnection();
  // poll reports errors and hang-ups unasked; the second test keeps them from causing a read while
  // input is held back.
  if ((ready & (POLLIN | POLLERR | POLLHUP)) && (connection_events & POLLIN)) ReadConnection();
  for (size_t i = 0; i < ids.size() && !result_; ++i) {
    // Looked up again by id, because a frame just read may have erased the stream. Ids are not
    // reused, so an entry found is the one that was polled.
    const auto it = streams_.find(ids[i]);
    if (it != streams_.end() && fds[i + 2].revents != 0) {
      ServiceLocal(*it->second, static_cast<short>(fds[i + 2].events), fds[i + 2].revents);
    }
  }
  std::erase_if(streams_, [](const auto& entry) { return entry.second->Finished(); });
  if (!result_) FlushConnection();
  // Tested after the flush, since Drained needs output_ to be empty.
  if (drain_deadline_ && (Drained() || std::chrono::steady_clock::now() >= *drain_deadline_)) {
    End(SessionEnd::kShutdown, "");
  }
}

int ServerSession::PollTimeoutMs() const {
  if (!drain_deadline_) return -1;
  const auto left = *drain_deadline_ - std::chrono::steady_clock::now();
  // Rounded up, so that the loop does not wake just short of the deadline and spin.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  // A passed deadline gives 0, and a far one is cut to what poll's int holds; the loop then simply
  // polls again.
  return static_cast<int>(std::clamp<int64_t>(ms, 0, INT32_MAX));
}

void ServerSession::BeginDrain() {
  uint64_t count;
  // Resets the counter, or every later poll would return at once. Reading it before grace_ms_
  // means that a Shutdown arriving after the load signals again.
  [[maybe_unused]] ssize_t n = ::read(wake_.get(), &count, sizeof count);
  const auto now = std::chrono::steady_clock::now();
  const int64_t grace = grace_ms_.load();
  // Saturates: a grace period beyond what the clock can add means no deadline worth keeping.
  const auto deadline = grace > INT32_MAX ? std::chrono::steady_clock::time_point::max()
                                          : now + std::chrono::milliseconds(grace);
  if (!drain_deadline_) {
    AppendFrame(output_,
                {.type = FrameType::kGoAway, .length = static_cast<uint32_t>(GoAwayCode::kNormal)});
  }
  // A second request can only bring the deadline forward: 5000 ms asked at 0 s and 1000 ms at 1 s
  // end at 2 s, not 5 s.
  if (!drain_deadline_ || deadline < *drain_deadline_) drain_deadline_ = deadline;
}

bool ServerSession::Drained() const {
  if (!output_.empty()) return false;
  for (const auto& [id, stream] : streams_) {
    if (!stream->LocalEnded()) return false;
  }
  return true;
}

void ServerSession::ReadConnection() {
  char buf[kReadChunk];
  // One read per round, so a busy peer cannot keep the local descriptors waiting.
  const ssize_t n = ::recv(connection_.get(), buf, sizeof buf, MSG_DONTWAIT);
  if (n < 0) {
    if (PeerGone(errno)) return End(SessionEnd::kPeerClosed, "");
    if (!WouldBlock(errno)) End(SessionEnd::kIoError, ErrnoText("read", errno));
    return;
  }
  if (n == 0) {
    if (input_.empty()) return End(SessionEnd::kPeerClosed, "");
    return End(SessionEnd::kIoError, "connection closed in the middle of a frame");
  }
  input_.append(buf, static_cast<size_t>(n));
  // Frames' payloads point into input_, so it must not change until the loop is done. With two
  // pings and 5 more bytes, offset reaches 24 and the single erase leaves the 5 for the next read.
  const std::string_view input = input_;
  size_t offset = 0;
  while (!result_) {
    // No stream is ever granted more than the initial window, so no data frame may be longer.
    const ParsedFrame frame = ParseFrame(input.substr(offset), kInitialWindow);
    if (frame.status == ParsedFrame::Status::kNeedMore) break;
    if (frame.status == ParsedFrame::Status::kError) {
      return End(SessionEnd::kProtocolError, std::string(FrameErrorText(frame.error)));
    }
    HandleFrame(frame.header, frame.payload);
    offset += frame.consumed;
  }
  input_.erase(0, offset);
}

void ServerSession::FlushConnection() {
  // A send may take only part; the rest stays queued until poll reports POLLOUT. MSG_NOSIGNAL
  // turns a write to a closed peer into EPIPE instead of a signal that would kill the process.
  while (!output_.empty()) {
    const ssize_t n =
        ::send(connection_.get(), output_.data(), output_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) {
      if (PeerGone(errno)) return End(SessionEnd::kPeerClosed, "");
      if (!WouldBlock(errno)) End(SessionEnd::kIoError, ErrnoText("write", errno));
      return;
    }
    output_.erase(0, static_cast<size_t>(n));
  }
}

void ServerSession::HandleFrame(const Header& header, std::string_view payload) {
  switch (header.type) {
    case FrameType::kPing:
      // Only requests are answered, with their value echoed: SYN with 7 gets ACK with 7.
      if (header.flags & kFlagSyn) {
        AppendFrame(output_,
                    {.type = FrameType::kPing, .flags = kFlagAck, .length = header.length});
      }
      return;
    case FrameType::kGoAway:
      // The peer opens no more streams and closes the connection when done; that ends the session.
      return;
    case FrameType::kData:
    case FrameType::kWindowUpdate:
      return HandleStreamFrame(header, payload);
  }
}

void ServerSession::HandleStreamFrame(const Header& header, std::string_view payload) {
  const uint32_t id = header.stream_id;
  // SYN is handled first, so one frame can open a stream, carry its first bytes and finish it.
  if ((header.flags & kFlagSyn) && !AcceptStream(id)) return;
  const auto it = streams_.find(id);
  // Frames of a stream already over (or refused) may still be in flight: they are dropped.
  if (it == streams_.end()) return;
  Stream& stream = *it->second;
  if (header.flags & kFlagRst) {
    // Destroys what `stream` refers to, so the function must leave here; any payload in the frame
    // is dropped.
    streams_.erase(it);
    return;
  }
  if (header.type == FrameType::kWindowUpdate) {
    if (!stream.GrowSendWindow(header.length)) {
      return End(SessionEnd::kProtocolError, StreamText("window overflow on stream", id));
    }
  } else {
    switch (stream.Receive(payload)) {
      case Stream::Receipt::kOk:
        break;
      case Stream::Receipt::kWindowExceeded:
        return End(SessionEnd::kProtocolError, StreamText("receive window exceeded on stream", id));
      case Stream::Receipt::kAfterFin:
        return ResetStream(id);
    }
  }
  // Comes after the payload, so the bytes of a closing frame are received before the input is
  // marked as ended.
  if (header.flags & kFlagFin) stream.ReceiveFin();
}

bool ServerSession::AcceptStream(uint32_t id) {
  if (id % 2 == 0) {
    End(SessionEnd::kProtocolError, StreamText("client opened even stream id", id));
    return false;
  }
  if (id <= last_stream_id_) {
    End(SessionEnd::kProtocolError, StreamText("stream id reused:", id));
    return false;
  }
  // Recorded before the outcome is known, so a refused id is used up too: after 5, the peer may
  // open 7 or 11 but not 5 or 3.
  last_stream_id_ = id;
  UniqueFd local;
  // When draining or full, the opener is not called and `local` stays invalid, which leads to the
  // reset below.
  if (!drain_deadline_ && streams_.size() < options_.max_streams) local = opener_(id);
  if (!local.valid() || !SetNonBlocking(local.get())) {
    AppendFrame(output_, StreamControl(id, kFlagRst));
    return false;
  }
  streams_.emplace(id, std::make_unique<Stream>(id, std::move(local)));
  AppendFrame(output_, StreamControl(id, kFlagAck));
  return true;
}

void ServerSession::ServiceLocal(Stream& stream, short events, short revents) {
  // An error or hang-up counts as readiness: the read or write that follows reports it.
  const bool failed = revents & (POLLERR | POLLHUP);
  if ((events & POLLOUT) && (failed || (revents & POLLOUT)) && !stream.PumpToLocal(output_)) {
    // ResetStream destroys `stream`, so the read half below must not run.
    return ResetStream(stream.id());
  }
  if ((events & POLLIN) && (failed || (revents & POLLIN)) && !stream.PumpFromLocal(output_)) {
    return ResetStream(stream.id());
  }
}

void ServerSession::ResetStream(uint32_t id) {
  AppendFrame(output_, StreamControl(id, kFlagRst));
  streams_.erase(id);
}

// The first cause wins: if the flush in Finish finds the peer gone, a protocol error is still what
// Run returns.
void ServerSession::End(SessionEnd end, std::string detail) {
  if (!result_) result_ = SessionResult{end, std::move(detail)};
}

void ServerSession::Finish() {
  if (result_->end == SessionEnd::kProtocolError) {
    AppendFrame(output_, {.type = FrameType::kGoAway,
                          .length = static_cast<uint32_t>(GoAwayCode::kProtocolError)});
  }
  // After kPeerClosed or kIoError the connection is of no more use, so queued output is discarded.
  if (result_->end == SessionEnd::kShutdown || result_->end == SessionEnd::kProtocolError) {
    // Best effort: a peer that does not read cannot hold the session open.
    FlushConnection();
  }
  streams_.clear();
  connection_.reset();
}

}  // namespace vantle::yamux
