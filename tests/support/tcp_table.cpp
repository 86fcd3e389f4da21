/*
 * Turns the kernel's socket table into records and uses them to tell whether a local peer has
 * consumed what was sent to it. A connection within one machine has two rows with the endpoints
 * swapped: the sender's row counts bytes not yet acknowledged, the receiver's row bytes not yet
 * read. The answer is a snapshot, so a caller waiting for a change has to ask again.
 */
#include "tests/support/tcp_table.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <fstream>
#include <sstream>

namespace vantle::testsupport {
namespace {

// "ADDRESS:PORT" in hexadecimal, the address as the kernel holds it (network byte order).
void ParseEndpoint(const std::string& text, uint32_t& address, uint16_t& port) {
  const std::size_t colon = text.find(':');
  address = static_cast<uint32_t>(std::stoul(text.substr(0, colon), nullptr, 16));
  port = static_cast<uint16_t>(std::stoul(text.substr(colon + 1), nullptr, 16));
}

// False for an unconnected socket when `peer` is set, and for a socket of another family, IPv6
// included.
bool Name(int fd, bool peer, sockaddr_in& address) {
  socklen_t length = sizeof address;
  auto* generic = reinterpret_cast<sockaddr*>(&address);
  const int result = peer ? getpeername(fd, generic, &length) : getsockname(fd, generic, &length);
  return result == 0 && address.sin_family == AF_INET;
}

}  // namespace

std::vector<TcpSocket> TcpSockets() {
  std::vector<TcpSocket> sockets;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode"
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
    TcpSocket& socket = sockets.emplace_back();
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> socket.inode;
    ParseEndpoint(local, socket.local_address, socket.local_port);
    ParseEndpoint(remote, socket.remote_address, socket.remote_port);
    constexpr char kListen[] = "0A";
    socket.listening = state == kListen;
    // The transmit queue comes before the colon: "00000000:00000005" means nothing unacknowledged
    // and 5 bytes unread.
    const std::size_t colon = queues.find(':');
    socket.unacknowledged = std::stoul(queues.substr(0, colon), nullptr, 16);
    socket.unread = std::stoul(queues.substr(colon + 1), nullptr, 16);
  }
  return sockets;
}

std::optional<bool> PeerReadEverything(int fd) {
  sockaddr_in self{}, peer{};
  if (!Name(fd, false, self) || !Name(fd, true, peer)) return std::nullopt;
  auto is = [](const sockaddr_in& address, uint32_t other_address, uint16_t other_port) {
    return address.sin_addr.s_addr == other_address && ntohs(address.sin_port) == other_port;
  };
  std::optional<std::size_t> unacknowledged, unread;
  for (const TcpSocket& socket : TcpSockets()) {
    // A listener's receive queue counts connections waiting to be accepted, not bytes.
    if (socket.listening) continue;
    if (is(self, socket.local_address, socket.local_port) &&
        is(peer, socket.remote_address, socket.remote_port)) {
      unacknowledged = socket.unacknowledged;
    } else if (is(peer, socket.local_address, socket.local_port) &&
               is(self, socket.remote_address, socket.remote_port)) {
      unread = socket.unread;
    }
  }
  // Both rows are needed: one alone cannot show that the bytes both arrived and were read.
  if (!unacknowledged || !unread) return std::nullopt;
  // Acknowledged: in the other end's receive queue; no longer there: read.
  return *unacknowledged == 0 && *unread == 0;
}

}  // namespace vantle::testsupport
