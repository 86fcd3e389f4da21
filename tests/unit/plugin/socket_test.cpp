/*
 * Exercises UnixListener against real Unix sockets in temporary directories: where the socket file
 * appears, who may use it, when it goes away and what a failed Open reports. Tests open through
 * MustOpen or OpenFailure, then inspect the file system or connect to the socket. Without a group
 * the socket is expected to be 0600, with one 0660, and a failed Open must leave its directory
 * empty.
 */
#include "internal/plugin/socket.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "tests/support/temp_dir.h"

namespace vantle::plugin {
namespace {

bool Connects(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The zeroed address keeps a terminating NUL because one byte is held back; a longer path would
  // be cut short.
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// The listener that must open.
std::unique_ptr<UnixListener> MustOpen(const std::string& directory, std::string_view group = "") {
  absl::StatusOr<std::unique_ptr<UnixListener>> listener = UnixListener::Open(directory, group);
  // EXPECT rather than ASSERT, which can only be used where the function returns void; callers
  // must check for the null returned on failure.
  EXPECT_TRUE(listener.ok()) << group << ": " << listener.status();
  return listener.ok() ? *std::move(listener) : nullptr;
}

// The error text of an Open that must fail.
std::string OpenFailure(const std::string& directory, std::string_view group = "") {
  absl::StatusOr<std::unique_ptr<UnixListener>> listener = UnixListener::Open(directory, group);
  EXPECT_FALSE(listener.ok()) << directory;
  return std::string(listener.status().message());
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

TEST(UnixListenerTest, ListensOnAFreshPluginPathAndRemovesItOnClose) {
  testsupport::TempDir dir;
  auto first = MustOpen(dir.path());
  auto second = MustOpen(dir.path() + "/");
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->path(), second->path());
  for (const auto* listener : {first.get(), second.get()}) {
    const std::filesystem::path path = listener->path();
    EXPECT_EQ(path.parent_path(), dir.path());
    EXPECT_TRUE(std::regex_match(path.filename().string(), std::regex("plugin[0-9]{1,10}")));
    EXPECT_TRUE(Connects(listener->path()));
  }
  const std::string path = first->path();
  first->Close();
  // A second Close must change nothing, and dropping the listener, as done with second below, must
  // remove its file too.
  first->Close();
  EXPECT_FALSE(Exists(path));
  second.reset();
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(UnixListenerTest, IsOwnerOnlyWhateverTheUmaskAndLeavesTheUmaskAsItWas) {
  testsupport::TempDir dir;
  const mode_t saved = ::umask(0);  // the most permissive: the file would be 0777
  auto listener = MustOpen(dir.path());
  // Reads the mask Open left behind and restores the old one before an ASSERT can leave the test
  // with a process-wide mask of 0.
  const mode_t after = ::umask(saved);
  ASSERT_TRUE(listener);
  EXPECT_EQ(after, 0u);
  struct stat info {};
  ASSERT_EQ(::stat(listener->path().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST(UnixListenerTest, GivesTheSocketTheGroupWithMode0660) {
  testsupport::TempDir dir;
  const gid_t gid = ::getgid();
  const group* own = ::getgrgid(gid);
  ASSERT_NE(own, nullptr);
  // The process's own group is used because an unprivileged process may chown only to groups it
  // belongs to. For chown, -1 means leave the group alone, so that socket keeps the one it was
  // created with.
  for (const std::string& group :
       {std::to_string(gid), std::string(own->gr_name), std::string("-1")}) {
    auto listener = MustOpen(dir.path(), group);
    ASSERT_TRUE(listener);
    struct stat info {};
    ASSERT_EQ(::stat(listener->path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_gid, gid) << group;
    EXPECT_EQ(info.st_mode & 07777, 0660u) << group;
  }
}

TEST(UnixListenerTest, FailuresLeaveNoFileAndSayWhy) {
  testsupport::TempDir dir;
  struct Case {
    std::string directory, group, pattern;
  };
  // 4294967295 is 2^32 - 1, the bit pattern of a 32-bit -1, yet unlike "-1" it must be refused.
  // Its message names a plugin path, so the empty directory shows that no socket file was left
  // there.
  const Case cases[] = {
      {dir.File("missing"), "",
       "open " + dir.File("missing") + "/plugin[0-9]+: no such file or directory"},
      {dir.path(), "no such group",
       R"(failed to find gid from "no such group": group: unknown group no such group)"},
      {dir.path(), "4294967295", "chown " + dir.path() + "/plugin[0-9]+: invalid argument"},
  };
  for (const Case& c : cases) {
    const std::string error = OpenFailure(c.directory, c.group);
    EXPECT_TRUE(std::regex_match(error, std::regex(c.pattern))) << error;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
}

TEST(UnixListenerTest, PathTooLongForASocketIsABindError) {
  testsupport::TempDir base;
  // Even without the base path, "/", 100 letters, "/" and "plugin0" make 1 + 100 + 1 + 7 = 109
  // bytes, more than the 108 that sun_path holds on Linux.
  const std::string deep = base.path() + "/" + std::string(100, 'd');
  ASSERT_TRUE(std::filesystem::create_directory(deep));
  const std::string error = OpenFailure(deep);
  EXPECT_TRUE(std::regex_match(
      error, std::regex("listen unix " + deep + "/plugin[0-9]+: bind: invalid argument")))
      << error;
  EXPECT_TRUE(std::filesystem::is_empty(deep));
}

}  // namespace
}  // namespace vantle::plugin
