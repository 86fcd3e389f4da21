/*
 * Speaks the client side of yamux by hand, so that tests can see and break the protocol at frame
 * level. A reader thread parses incoming frames and updates the per-stream state under mu_;
 * callers wait on cv_ for that state to change. Sending goes through write_mu_ alone, and mu_ is
 * released first, so a blocked send cannot keep the reader from draining the socket. Bridge joins
 * a local socket to a stream with one thread for each direction.
 */
#include "tests/support/yamux_client.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace vantle::testsupport {
namespace {

enum : uint8_t { kData = 0, kWindowUpdate = 1, kPing = 2, kGoAway = 3 };
enum : uint16_t { kSyn = 1, kAck = 2, kFin = 4, kRst = 8 };

// Only guards against a hung test; no test depends on how long anything takes.
constexpr auto kPatience = std::chrono::seconds(30);

void PutBigEndian(std::string& out, uint64_t value, int bytes) {
  // Highest byte first: 0x0102 in 2 bytes gives 0x01, then 0x02.
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

uint32_t GetBigEndian(const char* in, int bytes) {
  uint32_t value = 0;
  // The cast stops a byte such as 0xff from being sign-extended and overwriting the higher bits.
  for (int i = 0; i < bytes; ++i) value = (value << 8) | static_cast<uint8_t>(in[i]);
  return value;
}

}  // namespace

// The header is 12 bytes (1 + 1 + 2 + 4 + 4). `length` is written as given and not checked against
// the payload, so a test can send frames that contradict themselves.
std::string RawYamuxFrame(uint8_t version, uint8_t type, uint16_t flags, uint32_t stream_id,
                          uint32_t length, std::string_view payload) {
  std::string out;
  PutBigEndian(out, version, 1);
  PutBigEndian(out, type, 1);
  PutBigEndian(out, flags, 2);
  PutBigEndian(out, stream_id, 4);
  PutBigEndian(out, length, 4);
  out.append(payload);
  return out;
}

YamuxClient::YamuxClient(yamux::UniqueFd connection)
    : connection_(std::move(connection)), reader_([this] { ReadLoop(); }) {}

YamuxClient::~YamuxClient() {
  ::shutdown(connection_.get(), SHUT_RDWR);
  // Shutting the sockets down wakes threads blocked in recv or send, and the reader then sets
  // closed_, which releases threads waiting on stream state. Only after that can the joins finish.
  std::lock_guard lock(bridge_mu_);
  for (const yamux::UniqueFd& fd : bridge_fds_) ::shutdown(fd.get(), SHUT_RDWR);
  reader_.join();
  for (std::thread& t : bridges_) t.join();
}

// False when kPatience ran out with `pred` still unmet. The lock is released during the wait, so
// the reader can update the state.
template <typename Pred>
bool YamuxClient::WaitFor(std::unique_lock<std::mutex>& lock, Pred pred) {
  return cv_.wait_for(lock, kPatience, pred);
}

void YamuxClient::Send(const std::string& bytes) {
  // Held for the whole frame, since a frame may take several sends and another thread's bytes must
  // not land in between.
  std::lock_guard lock(write_mu_);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::send(connection_.get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    // A failed send is not reported here; callers learn of a dead connection through closed_.
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

uint32_t YamuxClient::Open() {
  uint32_t id;
  {
    std::lock_guard lock(mu_);
    id = next_id_;
    // Steps by two to keep the parity, because in yamux the other side numbers its own streams
    // with the other parity.
    next_id_ += 2;
    streams_[id];
  }
  Send(RawYamuxFrame(0, kWindowUpdate, kSyn, id, 0));
  return id;
}

bool YamuxClient::Write(uint32_t id, std::string_view data) {
  while (!data.empty()) {
    size_t chunk;
    {
      std::unique_lock lock(mu_);
      StreamState& s = streams_[id];
      if (!WaitFor(lock, [&] { return s.send_window > 0 || s.reset || closed_; })) return false;
      if (s.reset || closed_) return false;
      // Odd-sized pieces exercise the server's handling of partial windows.
      chunk = std::min<size_t>({data.size(), s.send_window, 40000});
      // Spent under the lock before sending, so two writers cannot use the same credit. With a
      // window of 262144, 100000 bytes go out as 40000, 40000 and 20000.
      s.send_window -= static_cast<uint32_t>(chunk);
    }
    Send(RawYamuxFrame(0, kData, 0, id, static_cast<uint32_t>(chunk), data.substr(0, chunk)));
    data.remove_prefix(chunk);
  }
  return true;
}

// A window update of zero carries the flag without data; only the sending direction ends, and the
// stream can still be read.
void YamuxClient::CloseWrite(uint32_t id) { Send(RawYamuxFrame(0, kWindowUpdate, kFin, id, 0)); }
void YamuxClient::Reset(uint32_t id) { Send(RawYamuxFrame(0, kWindowUpdate, kRst, id, 0)); }
void YamuxClient::SendRaw(std::string_view bytes) { Send(std::string(bytes)); }
void YamuxClient::HangUp() { ::shutdown(connection_.get(), SHUT_WR); }

// Buffered data is returned even after a FIN or reset. An empty string means the stream or
// connection ended, or nothing came within kPatience.
std::string YamuxClient::ReadSome(uint32_t id) {
  std::string taken;
  {
    std::unique_lock lock(mu_);
    StreamState& s = streams_[id];
    WaitFor(lock, [&] { return !s.inbox.empty() || s.fin || s.reset || closed_; });
    taken.swap(s.inbox);
    // Credited before the update is sent; otherwise data the server sends on the new credit could
    // be counted as an overrun.
    s.recv_window += static_cast<uint32_t>(taken.size());
  }
  if (!taken.empty()) {
    Send(RawYamuxFrame(0, kWindowUpdate, 0, id, static_cast<uint32_t>(taken.size())));
  }
  return taken;
}

std::string YamuxClient::ReadToEnd(uint32_t id) {
  std::string all;
  for (std::string piece = ReadSome(id); !piece.empty(); piece = ReadSome(id)) all += piece;
  return all;
}

// Takes nothing and so grants no new window; a size above the receive window is reached only if
// the server overruns it.
bool YamuxClient::WaitBuffered(uint32_t id, size_t size) {
  std::unique_lock lock(mu_);
  StreamState& s = streams_[id];
  WaitFor(lock, [&] { return s.inbox.size() >= size || s.fin || s.reset || closed_; });
  return s.inbox.size() >= size;
}

size_t YamuxClient::Buffered(uint32_t id) {
  std::lock_guard lock(mu_);
  return streams_[id].inbox.size();
}

bool YamuxClient::Ping(uint32_t value) {
  Send(RawYamuxFrame(0, kPing, kSyn, 0, value));
  std::unique_lock lock(mu_);
  // Values stay in pongs_, so a repeated value is satisfied by its earlier answer; use a fresh one
  // for each ping.
  return WaitFor(lock, [&] { return pongs_.count(value) > 0 || closed_; }) && pongs_.count(value);
}

bool YamuxClient::WaitAcked(uint32_t id) {
  std::unique_lock lock(mu_);
  StreamState& s = streams_[id];
  WaitFor(lock, [&] { return s.acked || s.reset || closed_; });
  return s.acked;
}

bool YamuxClient::WaitReset(uint32_t id) {
  std::unique_lock lock(mu_);
  StreamState& s = streams_[id];
  WaitFor(lock, [&] { return s.reset || closed_; });
  return s.reset;
}

bool YamuxClient::WaitFin(uint32_t id) {
  std::unique_lock lock(mu_);
  StreamState& s = streams_[id];
  WaitFor(lock, [&] { return s.fin || s.reset || closed_; });
  return s.fin;
}

std::optional<uint32_t> YamuxClient::WaitGoAway() {
  std::unique_lock lock(mu_);
  WaitFor(lock, [&] { return go_away_.has_value() || closed_; });
  return go_away_;
}

bool YamuxClient::WaitClosed() {
  std::unique_lock lock(mu_);
  return WaitFor(lock, [&] { return closed_; });
}

bool YamuxClient::WindowOverrun() {
  std::lock_guard lock(mu_);
  return overrun_;
}

bool YamuxClient::ReadFull(char* buf, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::recv(connection_.get(), buf + done, size - done, 0);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void YamuxClient::ReadLoop() {
  char header[12];
  while (ReadFull(header, sizeof header)) {
    const auto type = static_cast<uint8_t>(header[1]);
    const auto flags = static_cast<uint16_t>(GetBigEndian(header + 2, 2));
    const uint32_t id = GetBigEndian(header + 4, 4);
    const uint32_t length = GetBigEndian(header + 8, 4);
    // Only data frames have a payload; in the others `length` is itself the value: a window
    // increment, a ping value or a go-away code.
    std::string payload(type == kData ? length : 0, '\0');
    if (!ReadFull(payload.data(), payload.size())) break;
    HandleFrame(type, flags, id, length, std::move(payload));
  }
  std::lock_guard lock(mu_);
  closed_ = true;
  cv_.notify_all();
}

void YamuxClient::HandleFrame(uint8_t type, uint16_t flags, uint32_t id, uint32_t length,
                              std::string payload) {
  std::lock_guard lock(mu_);
  if (type == kPing) {
    if (flags & kAck) pongs_.insert(length);
  } else if (type == kGoAway) {
    go_away_ = length;
  } else {
    StreamState& s = streams_[id];
    if (type == kData) {
      // With 1000 bytes of window left, a payload of 1500 sets overrun_ and the window drops to 0
      // instead of wrapping below it.
      if (payload.size() > s.recv_window) overrun_ = true;
      s.recv_window -= std::min<uint32_t>(s.recv_window, static_cast<uint32_t>(payload.size()));
      s.inbox += payload;
    } else {
      s.send_window += length;
    }
    // Flags can come with data or window updates and, once seen, stay set.
    s.acked |= (flags & kAck) != 0;
    s.fin |= (flags & kFin) != 0;
    s.reset |= (flags & kRst) != 0;
  }
  cv_.notify_all();
}

void YamuxClient::Bridge(uint32_t id, yamux::UniqueFd local) {
  // The threads use the plain descriptor while bridge_fds_ owns it until they are joined. It is
  // made blocking because recv on an idle non-blocking socket would fail and look like the end.
  const int fd = local.get();
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::lock_guard lock(bridge_mu_);
  bridge_fds_.push_back(std::move(local));
  bridges_.emplace_back([this, id, fd] {
    char buf[16384];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) {
      if (!Write(id, std::string_view(buf, static_cast<size_t>(n)))) return;
    }
    // The local side's end of input becomes a FIN, while the other thread goes on delivering the
    // server's data.
    CloseWrite(id);
  });
  bridges_.emplace_back([this, id, fd] {
    for (std::string piece = ReadSome(id); !piece.empty(); piece = ReadSome(id)) {
      if (::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(piece.size())) {
        break;
      }
    }
    ::shutdown(fd, SHUT_WR);
  });
}

}  // namespace vantle::testsupport
