// The oracle program (oracle/oracle.go) as a child process, spoken to over two pipes in frames:
// a kind byte, a little-endian uint32 count of fields, then each field as a little-endian uint32
// length and its bytes. One process serves the whole run. Not thread-safe: one caller.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vantle::differential {

using Fields = std::vector<std::string>;

struct Frame {
  char kind = 0;
  Fields fields;
};

class OracleProcess {
 public:
  OracleProcess() = default;
  OracleProcess(const OracleProcess&) = delete;
  OracleProcess& operator=(const OracleProcess&) = delete;
  // Closes the oracle's input, which ends it, and waits for it.
  ~OracleProcess();

  // Starts `program`; on failure returns false with the reason in `error`.
  bool Start(const std::string& program, std::string& error);
  // Sends all requests, then reads one answer for each, in order. REQUIRES: the framed requests
  // take at most BatchBytes(), or there is only one. False with the reason when the oracle is
  // gone or answers out of turn.
  bool Ask(const std::vector<Frame>& requests, std::vector<Frame>& answers, std::string& error);
  // How many bytes of requests one Ask may send: they must fit in the pipe, so that sending never
  // waits on the oracle while it waits for its answers to be read.
  size_t BatchBytes() const { return pipe_capacity_ / 2; }

  // The size of `frame` on the wire.
  static size_t FramedSize(const Frame& frame);

 private:
  bool ReadFrame(Frame& frame, std::string& error);
  // Makes `count` bytes ready at in_[in_at_..]; false at the end of the oracle's output.
  bool Fill(size_t count);
  bool ReadUint32(uint32_t& value);

  pid_t pid_ = -1;
  int to_oracle_ = -1;
  int from_oracle_ = -1;
  size_t pipe_capacity_ = 65536;
  std::string in_;  // bytes read from the oracle, from in_at_ on not yet taken
  size_t in_at_ = 0;
};

}  // namespace vantle::differential
