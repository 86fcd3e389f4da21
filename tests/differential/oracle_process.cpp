/*
 * Runs the oracle as a child process and exchanges frames with it over its standard input and
 * output. A frame is a kind byte, a field count, then each field's size and bytes, with the
 * numbers in four bytes, lowest first. Ask needs a successful Start; it writes the whole batch
 * before it reads, then expects one answer per request in the same order. Bytes read beyond the
 * current frame stay buffered for the next. After a failed Ask the two sides may be out of step.
 */
#include "tests/differential/oracle_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "internal/posix/write_all.h"

namespace vantle::differential {
namespace {

constexpr int kWantedPipeSize = 1 << 20;

void AppendUint32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

}  // namespace

// The request pipe is closed first so that the oracle can see the end of its input; waitpid then
// blocks until it exits.
OracleProcess::~OracleProcess() {
  if (to_oracle_ >= 0) close(to_oracle_);
  if (from_oracle_ >= 0) close(from_oracle_);
  if (pid_ > 0) waitpid(pid_, nullptr, 0);
}

bool OracleProcess::Start(const std::string& program, std::string& error) {
  int requests[2], answers[2];
  // Close-on-exec keeps the original pipe ends out of the oracle. Had it inherited the write end
  // of its own input, it would not see that input end.
  if (pipe2(requests, O_CLOEXEC) != 0 || pipe2(answers, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  // A larger pipe lets more requests go out in one batch; the default is kept when refused.
  if (int size = fcntl(requests[1], F_SETPIPE_SZ, kWantedPipeSize); size > 0) {
    // The size the kernel granted, which may be more than was asked for.
    pipe_capacity_ = static_cast<size_t>(size);
  }
  fcntl(answers[1], F_SETPIPE_SZ, kWantedPipeSize);
  pid_ = fork();
  if (pid_ < 0) {
    error = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  if (pid_ == 0) {
    dup2(requests[0], STDIN_FILENO);
    dup2(answers[1], STDOUT_FILENO);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl fails. Start has still returned true in the parent, so a bad program
    // path shows up at the first Ask.
    _exit(127);
  }
  // The parent must drop the child's ends: while it held them, a dead oracle would cause neither a
  // failed write nor an end of file.
  close(requests[0]);
  close(answers[1]);
  to_oracle_ = requests[1];
  from_oracle_ = answers[0];
  // A vanished oracle shows as a failed write, not as a signal.
  signal(SIGPIPE, SIG_IGN);
  return true;
}

// Must match the layout Ask writes: 5 bytes for kind and count, 4 more per field. Fields "ab" and
// "" make 5 + 6 + 4 = 15.
size_t OracleProcess::FramedSize(const Frame& frame) {
  size_t size = 5;
  for (const std::string& field : frame.fields) size += 4 + field.size();
  return size;
}

bool OracleProcess::Ask(const std::vector<Frame>& requests, std::vector<Frame>& answers,
                        std::string& error) {
  std::string out;
  for (const Frame& request : requests) {
    out += request.kind;
    AppendUint32(out, static_cast<uint32_t>(request.fields.size()));
    for (const std::string& field : request.fields) {
      AppendUint32(out, static_cast<uint32_t>(field.size()));
      out += field;
    }
  }
  if (!posix::WriteAll(to_oracle_, out)) {
    error = "the oracle stopped reading";
    return false;
  }
  answers.resize(requests.size());
  for (size_t i = 0; i < requests.size(); ++i) {
    if (!ReadFrame(answers[i], error)) return false;
    if (answers[i].kind != requests[i].kind) {
      error = "the oracle answered out of turn";
      return false;
    }
  }
  return true;
}

// Blocks until at least `count` unread bytes are buffered. The buffer is emptied only once all of
// it is consumed, so in_at_ stays valid.
bool OracleProcess::Fill(size_t count) {
  if (in_at_ > 0 && in_at_ == in_.size()) {
    in_.clear();
    in_at_ = 0;
  }
  char chunk[65536];
  while (in_.size() - in_at_ < count) {
    ssize_t n = read(from_oracle_, chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    // Zero is the end of the stream, which counts as failure because bytes are still owed.
    if (n <= 0) return false;
    in_.append(chunk, static_cast<size_t>(n));
  }
  return true;
}

bool OracleProcess::ReadUint32(uint32_t& value) {
  if (!Fill(4)) return false;
  value = 0;
  for (int i = 0; i < 4; ++i) {
    value |= static_cast<uint32_t>(static_cast<unsigned char>(in_[in_at_ + i])) << (8 * i);
  }
  in_at_ += 4;
  return true;
}

bool OracleProcess::ReadFrame(Frame& frame, std::string& error) {
  // Set beforehand so that every early return below carries it; cleared on success.
  error = "the oracle ended before answering";
  if (!Fill(1)) return false;
  frame.kind = in_[in_at_++];
  uint32_t count;
  if (!ReadUint32(count)) return false;
  frame.fields.assign(count, std::string());
  for (std::string& field : frame.fields) {
    uint32_t size;
    if (!ReadUint32(size) || !Fill(size)) return false;
    field.assign(in_, in_at_, size);
    in_at_ += size;
  }
  error.clear();
  return true;
}

}  // namespace vantle::differential
