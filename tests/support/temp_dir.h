// A fresh directory under $TMPDIR (or /tmp), removed with its contents when the owner goes away.
// Not thread-safe: one owner.
#pragma once

#include <string>

namespace vantle::testsupport {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace vantle::testsupport
