/*
 * Finds a group's id by loading the whole file into one string and walking it line by line through
 * views into that string. Lines that are malformed or name another group are passed over, so the
 * first complete entry with the name wins. The id is returned as a copy, because the views die
 * with the contents.
 */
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

// The whole file at `path` (a group file is small), or the failing call's error.
absl::StatusOr<std::string> ReadWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SystemError(errno, "open " + path + ": ");
  std::string contents;
  char buffer[4096];
  ssize_t count;
  // A read may return fewer bytes than asked for, so only 0 marks the end of the file.
  while ((count = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      // The status is made before close, which may overwrite errno.
      absl::Status failure = SystemError(errno, "read " + path + ": ");
      ::close(fd);
      return failure;
    }
    contents.append(buffer, static_cast<size_t>(count));
  }
  ::close(fd);
  return contents;
}

}  // namespace

absl::StatusOr<std::string> FindGroupId(const std::string& path, std::string_view name) {
  const absl::StatusOr<std::string> contents = ReadWholeFile(path);
  if (!contents.ok()) return contents.status();
  std::string_view rest = *contents;
  while (!rest.empty()) {
    const size_t line_end = std::min(rest.find('\n'), rest.size());
    const std::string_view entry = TrimBlanks(rest.substr(0, line_end));
    // The last line may have no newline: line_end is then rest.size(), and removing one character
    // more would be undefined.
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
    // In "wheel:x:10:root" the colons stand at 5, 7 and 10, so this takes 2 characters from
    // position 8: "10".
    return std::string(entry.substr(password_end + 1, gid_end - password_end - 1));
  }
  return absl::NotFoundError("group: unknown group " + std::string(name));
}

}  // namespace vantle::plugin
