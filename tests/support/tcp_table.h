// The kernel's table of this machine's IPv4 TCP sockets (/proc/net/tcp), for tests that must know
// what a socket they do not hold is doing, rather than wait and hope: which port a server process
// listens on, whether the other end of a connection has read what was sent to it. Thread-safe:
// each call reads the table afresh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantle::testsupport {

// One end of a TCP connection, or a listening socket.
struct TcpSocket {
  uint32_t local_address = 0;  // as in sockaddr_in's sin_addr.s_addr
  uint16_t local_port = 0;
  uint32_t remote_address = 0;
  uint16_t remote_port = 0;
  bool listening = false;
  std::size_t unacknowledged = 0;  // sent, not yet acknowledged by the other end
  std::size_t unread = 0;          // received, not yet read by the socket's owner
  std::string inode;               // as in a descriptor's "socket:[INODE]"
};

// Every IPv4 TCP socket of the network namespace this process lives in.
std::vector<TcpSocket> TcpSockets();

// Whether everything written to the connected socket `fd` has reached the other end and been read
// there; nothing when `fd`'s other end is not on this machine or the connection is gone.
std::optional<bool> PeerReadEverything(int fd);

}  // namespace vantle::testsupport
