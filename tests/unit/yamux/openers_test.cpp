/*
 * Tries both stream openers against real descriptors and checks that none is left open. An opener
 * is called with a stream id and returns the end the session keeps; the other end goes to a
 * callback or, for a Unix socket path, to a listener. The bridge test runs a whole session with a
 * client, an accepting thread and two openers, and takes them down in an order that lets the
 * blocked threads finish.
 */
#include "internal/yamux/openers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

#include "tests/support/yamux_client.h"
#include "tests/unit/yamux/fixtures.h"

namespace vantle::yamux::testing {
namespace {

using testsupport::YamuxClient;

TEST(OpenersTest, SocketPairHandsOutNonBlockingEnds) {
  const size_t fds_before = CountOpenFds();
  UniqueFd served;
  UniqueFd kept = SocketPairOpener([&](UniqueFd fd) { served = std::move(fd); })(1);
  ASSERT_TRUE(served.valid());
  ASSERT_TRUE(kept.valid());
  // gRPC's serving of a descriptor hangs on a blocking one.
  EXPECT_TRUE(::fcntl(served.get(), F_GETFL) & O_NONBLOCK);
  EXPECT_TRUE(::fcntl(served.get(), F_GETFD) & FD_CLOEXEC);
  ASSERT_EQ(::send(kept.get(), "ab", 2, MSG_NOSIGNAL), 2);
  char buf[2];
  EXPECT_EQ(::recv(served.get(), buf, 2, 0), 2);
  served.reset();
  kept.reset();
  EXPECT_EQ(CountOpenFds(), fds_before);
}

// Streams bridged to a Unix socket reach its listener byte for byte; a missing listener
// refuses the stream and the session goes on.
TEST(OpenersTest, UnixSocketBridgesStreamsToAListener) {
  const size_t fds_before = CountOpenFds();
  char dir_template[] = "/tmp/yamux-test-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::string path = std::string(dir_template) + "/listener.sock";
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener.get(), 4), 0);
  // Accepts a single connection, which is enough because only the first stream is sent to this
  // path.
  std::thread acceptor([&] {
    UniqueFd conn(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    char buf[4096];
    for (ssize_t n; (n = ::recv(conn.get(), buf, sizeof buf, 0)) > 0;) {
      ::send(conn.get(), buf, static_cast<size_t>(n), MSG_NOSIGNAL);
    }
  });

  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  auto bridged = UnixSocketOpener(path);
  auto missing = UnixSocketOpener(std::string(dir_template) + "/nobody.sock");
  int opened = 0;
  {
    // The counter picks the opener: the first stream goes to the listener, the later one to a path
    // nobody bound.
    ServerSession session(UniqueFd{ends[0]},
                          [&](uint32_t id) { return ++opened == 1 ? bridged(id) : missing(id); });
    auto result = std::async(std::launch::async, [&] { return session.Run(); });
    auto client = std::make_unique<YamuxClient>(UniqueFd(ends[1]));
    const uint32_t id = client->Open();
    EXPECT_TRUE(client->Write(id, "through the bridge"));
    // The close travels through the bridge: the acceptor's recv returns 0, it drops the
    // connection, and that ends ReadToEnd.
    client->CloseWrite(id);
    EXPECT_EQ(client->ReadToEnd(id), "through the bridge");
    EXPECT_TRUE(client->WaitReset(client->Open()));
    // Run goes on while the client is connected, so this must come before result.get().
    client.reset();
    EXPECT_EQ(result.get().end, SessionEnd::kPeerClosed);
  }
  acceptor.join();
  listener.reset();
  std::filesystem::remove_all(dir_template);
  EXPECT_EQ(CountOpenFds(), fds_before);
}

}  // namespace
}  // namespace vantle::yamux::testing
