/*
 * Spawns a child with its standard output on a pipe, reads that pipe line by line under a
 * deadline, finds the child's port through /proc, and finally ends and reaps it. One object at a
 * time owns pid_ and stdout_fd_, and -1 in both marks one that was moved from. Bytes read past a
 * line wait in pending_ for the next ReadLine. Once status_ is set the child has been reaped, and
 * Stop sends no further signal to a pid the kernel may reuse.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <thread>
#include <utility>

#include "tests/support/tcp_table.h"

namespace vantle::testsupport {

std::optional<ChildProcess> ChildProcess::Start(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy on descriptor 1 has no close-on-exec flag, so it survives the exec while both
  // original pipe ends close in the child.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held this write end, read would never report end of output.
  close(pipe_fds[1]);
  if (error != 0) {
    close(pipe_fds[0]);
    return std::nullopt;
  }
  return ChildProcess(pid, pipe_fds[0]);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdout_fd_(std::exchange(other.stdout_fd_, -1)),
      pending_(std::move(other.pending_)),
      status_(other.status_) {}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) Stop();
  if (stdout_fd_ >= 0) close(stdout_fd_);
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    // Searched before the deadline check, so a buffered line is returned even with a zero limit:
    // "80\n90" gives "80" and leaves "90" pending.
    if (size_t newline = pending_.find('\n'); newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{stdout_fd_, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    ssize_t n = read(stdout_fd_, chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    pending_.append(chunk, static_cast<size_t>(n));
  }
}

std::optional<uint16_t> ChildProcess::ListeningPort() const {
  // The child's descriptors name the inodes of its sockets ("socket:[INODE]").
  std::set<std::string> inodes;
  std::error_code error;
  for (const auto& fd :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", error)) {
    const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
    // "socket:[12345]" has 14 characters: skip 8, keep 14 - 9 = 5, which drops the bracket.
    if (target.starts_with("socket:[")) inodes.insert(target.substr(8, target.size() - 9));
  }
  for (const TcpSocket& socket : TcpSockets()) {
    if (socket.listening && inodes.contains(socket.inode)) return socket.local_port;
  }
  return std::nullopt;
}

int ChildProcess::Stop() {
  if (status_) return *status_;
  kill(pid_, SIGTERM);
  int status = 0;
  // waitpid gives 0 while the child runs; after 500 sleeps of 10 ms the count is exactly 5000 and
  // SIGKILL goes out once.
  for (int waited_ms = 0; waitpid(pid_, &status, WNOHANG) == 0; waited_ms += 10) {
    if (waited_ms == 5000) kill(pid_, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  status_ = status;
  return status;
}

}  // namespace vantle::testsupport
