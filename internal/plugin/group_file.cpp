#include "internal/plugin/group_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "internal/plugin/system_error.h"

namespace vantle::plugin {
namespace {

std::string_view TrimBlanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n\v\f";
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The whole file at `path` into `contents` (a group file is small), or the failing call's error.
bool ReadWholeFile(const std::string& path, std::string& contents, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "open " + path + ": " + SystemErrorText(errno);
    return false;
  }
  char buffer[4096];
  ssize_t count;
  while ((count = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      error = "read " + path + ": " + SystemErrorText(errno);
      ::close(fd);
      return false;
    }
    contents.append(buffer, static_cast<size_t>(count));
  }
  ::close(fd);
  return true;
}

}  // namespace

bool FindGroupId(const std::string& path, std::string_view name, std::string& gid,
                 std::string& error) {
  std::string contents;
  if (!ReadWholeFile(path, contents, error)) return false;
  std::string_view rest = contents;
  while (!rest.empty()) {
    const size_t line_end = std::min(rest.find('\n'), rest.size());
    const std::string_view entry = TrimBlanks(rest.substr(0, line_end));
    rest.remove_prefix(std::min(line_end + 1, rest.size()));
    if (entry.empty() || entry.front() == '#') continue;
    // NIS entries ("+name", "-name") stand for groups held elsewhere: the C library's files
    // module does not find a group by them either.
    if (entry.front() == '+' || entry.front() == '-') continue;
    const size_t name_end = entry.find(':');
    if (name_end == std::string_view::npos || entry.substr(0, name_end) != name) continue;
    const size_t password_end = entry.find(':', name_end + 1);
    if (password_end == std::string_view::npos) continue;
    const size_t gid_end = entry.find(':', password_end + 1);
    if (gid_end == std::string_view::npos) continue;
    gid = entry.substr(password_end + 1, gid_end - password_end - 1);
    return true;
  }
  error = "group: unknown group " + std::string(name);
  return false;
}

}  // namespace vantle::plugin
