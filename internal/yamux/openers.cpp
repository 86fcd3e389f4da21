/*
 * Each factory returns a lambda that owns its argument and is run for each new stream, ignoring
 * the stream id. A failed system call yields an invalid descriptor, which makes the session refuse
 * the stream.
 */
#include "internal/yamux/openers.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>

namespace vantle::yamux {

StreamOpener SocketPairOpener(std::function<void(UniqueFd)> serve) {
  return [serve = std::move(serve)](uint32_t) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) {
      return UniqueFd();
    }
    serve(UniqueFd(ends[1]));
    return UniqueFd(ends[0]);
  };
}

StreamOpener UnixSocketOpener(std::string path) {
  return [path = std::move(path)](uint32_t) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // An equal size is refused too, since the copy below adds a NUL.
    if (path.size() >= sizeof addr.sun_path) return UniqueFd();
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return fd;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) fd.reset();
    return fd;
  };
}

}  // namespace vantle::yamux
