/*
 * Runs the accept loop on a real Unix socket and on a descriptor that cannot accept, and checks
 * what reaches its two callbacks. The callbacks store descriptors and failures in Collected under
 * its mutex and signal a condition variable, while the test waits for the expected state. The
 * successful test reads the lists without the lock once Stop has returned, so it relies on no
 * callback running after that.
 */
#include "internal/plugin/accept_loop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "internal/plugin/socket.h"
#include "tests/support/temp_dir.h"

namespace vantle::plugin {
namespace {

int Connect(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies at most one byte less than sun_path holds, and the zeroed struct supplies the closing
  // NUL.
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

// Collects what the loop hands over.
struct Collected {
  std::mutex mu;
  std::condition_variable changed;
  std::vector<int> fds;
  std::vector<std::string> failures;

  template <typename Predicate>
  bool WaitFor(Predicate predicate) {
    std::unique_lock lock(mu);
    // The predicate runs with the mutex held, so it may read the lists directly. After five
    // seconds without success this returns false, so a lost event fails the test and does not hang
    // it.
    return changed.wait_for(lock, std::chrono::seconds(5), predicate);
  }
};

TEST(AcceptLoopTest, HandsEachConnectionOverNonBlocking) {
  testsupport::TempDir dir;
  auto opened = UnixListener::Open(dir.path(), "");
  ASSERT_TRUE(opened.ok()) << opened.status();
  std::unique_ptr<UnixListener> listener = *std::move(opened);
  // Declared before the loop, like the listener, and so destroyed after it: the callbacks refer to
  // this object and the loop uses the listener's descriptor.
  Collected collected;
  AcceptLoop loop(
      listener->fd(), listener->path(),
      [&](int fd) {
        std::lock_guard lock(collected.mu);
        collected.fds.push_back(fd);
        collected.changed.notify_all();
      },
      [&](const std::string& failure) {
        std::lock_guard lock(collected.mu);
        collected.failures.push_back(failure);
      });
  const int first = Connect(listener->path());
  const int second = Connect(listener->path());
  // connect can succeed as soon as the connection is queued, before the loop has accepted it,
  // hence the wait.
  ASSERT_TRUE(collected.WaitFor([&] { return collected.fds.size() == 2; }));
  loop.Stop();
  // The second call checks that Stop can be repeated.
  loop.Stop();
  for (int fd : collected.fds) {
    EXPECT_NE(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    // The handed descriptor is the server end of a client's connection.
    EXPECT_EQ(::write(fd, "x", 1), 1);
    ::close(fd);
  }
  char byte = 0;
  // One byte at each client shows that the two descriptors belong to different connections, in
  // whichever order they were accepted.
  EXPECT_EQ(::read(first, &byte, 1), 1);
  EXPECT_EQ(::read(second, &byte, 1), 1);
  EXPECT_TRUE(collected.failures.empty());
  ::close(first);
  ::close(second);
}

TEST(AcceptLoopTest, AFailureThatWillNotPassEndsTheLoop) {
  // A readable descriptor that is no socket: accept fails with ENOTSOCK.
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
  ASSERT_EQ(::write(fds[1], "x", 1), 1);
  Collected collected;
  AcceptLoop loop(
      fds[0], "/tmp/plugin1", [](int fd) { ::close(fd); },
      [&](const std::string& failure) {
        std::lock_guard lock(collected.mu);
        collected.failures.push_back(failure);
        collected.changed.notify_all();
      });
  ASSERT_TRUE(collected.WaitFor([&] { return !collected.failures.empty(); }));
  // The text combines the path given to the constructor with the system error in lower case.
  EXPECT_EQ(collected.failures[0], "accept unix /tmp/plugin1: socket operation on non-socket");
  loop.Stop();
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace vantle::plugin
