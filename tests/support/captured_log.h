// The log lines a process writes while a CapturedLog lives, for tests of what a layer logs: the
// log output goes to a temporary file, and back to standard error when the CapturedLog goes. One
// at a time per process; the lines may be read from any thread once written.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "internal/logging/output.h"

namespace vantle::testsupport {

class CapturedLog {
 public:
  CapturedLog() {
    fd_ = ::mkstemp(path_);
    logging::SetOutput(fd_);
  }
  ~CapturedLog() {
    logging::SetOutput(STDERR_FILENO);
    ::close(fd_);
    ::unlink(path_);
  }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  // Every line written so far, without its newline.
  std::vector<std::string> Lines() const {
    std::ifstream in(path_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The lines whose "@message" is `message`.
  std::vector<std::string> WithMessage(std::string_view message) const {
    const std::string key = "\"@message\":\"" + std::string(message) + "\"";
    std::vector<std::string> found;
    for (std::string& line : Lines()) {
      if (line.find(key) != std::string::npos) found.push_back(std::move(line));
    }
    return found;
  }

  // All that was written, for a failure message.
  std::string Text() const {
    std::string text;
    for (const std::string& line : Lines()) text += line + "\n";
    return text;
  }

 private:
  char path_[32] = "/tmp/captured_logXXXXXX";
  int fd_ = -1;
};

}  // namespace vantle::testsupport
