#include "internal/posix/write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace vantle::posix {
namespace {

// A text larger than a pipe holds goes out in several writes, each taking what the reader has
// made room for.
TEST(WriteAllTest, WritesEveryByteInAsManyPiecesAsItTakes) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  std::string text(1 << 20, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);

  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) received.append(buffer, n);
  });
  EXPECT_TRUE(WriteAll(fds[1], text));
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  EXPECT_EQ(received, text);
}

TEST(WriteAllTest, FailsOnADescriptorThatCannotBeWritten) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  EXPECT_FALSE(WriteAll(fds[0], "x"));  // the read end
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_TRUE(WriteAll(fds[1], ""));  // nothing to write: the descriptor is not even tried
}

}  // namespace
}  // namespace vantle::posix
