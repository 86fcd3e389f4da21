/*
 * Binds a Unix stream socket, accepts on a thread of its own and bridges every accepted connection
 * to a freshly opened client stream. The destructor ends that thread before it removes the socket
 * file.
 */
#include "tests/support/yamux_entrance.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace vantle::testsupport {
namespace {

yamux::UniqueFd Listen(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path needs room for its terminating zero as well. One that does not fit gives an invalid
  // descriptor, so listening() is false and no thread starts.
  if (path.size() >= sizeof addr.sun_path) return {};
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  yamux::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid() || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd.get(), 16) != 0) {
    fd.reset();
  }
  return fd;
}

}  // namespace

YamuxEntrance::YamuxEntrance(YamuxClient& client, std::string path)
    : client_(client), path_(std::move(path)), listener_(Listen(path_)) {
  if (listener_.valid()) acceptor_ = std::thread(&YamuxEntrance::AcceptLoop, this);
}

YamuxEntrance::~YamuxEntrance() {
  if (!acceptor_.joinable()) return;
  // A listening socket shut down makes the waiting accept fail, which ends the loop.
  ::shutdown(listener_.get(), SHUT_RDWR);
  acceptor_.join();
  ::unlink(path_.c_str());
}

void YamuxEntrance::AcceptLoop() {
  for (int conn; (conn = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
    client_.Bridge(client_.Open(), yamux::UniqueFd(conn));
  }
}

}  // namespace vantle::testsupport
