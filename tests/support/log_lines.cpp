/*
 * Turns captured standard error text into log lines that tests can query. ParseLogLines cuts the
 * text at newlines and offers each piece to ReadObject, a small parser for flat JSON objects that
 * uses ReadString for keys and string values. A piece it refuses is kept as plain text, so no line
 * is lost and the order stays as written.
 */
#include "tests/support/log_lines.h"

#include <cctype>
#include <cstdlib>

namespace vantle::testsupport {
namespace {

void AppendUtf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// A JSON string starting at text[at] == '"'; advances `at` past it. Surrogate pairs are not
// joined (log lines escape only characters below U+10000).
std::optional<std::string> ReadString(std::string_view text, size_t& at) {
  // Gives nullopt when the text ends before the closing quote or inside an escape; `at` then has
  // no useful value, and ReadObject gives up on the line.
  std::string out;
  for (++at; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '"') {
      ++at;
      return out;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++at >= text.size()) return std::nullopt;
    switch (text[at]) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'u': {
        // The four digits sit at at + 1 to at + 4, so the last of them must still be inside the
        // text.
        if (at + 4 >= text.size()) return std::nullopt;
        const std::string hex(text.substr(at + 1, 4));
        AppendUtf8(out, static_cast<unsigned>(std::strtoul(hex.c_str(), nullptr, 16)));
        at += 4;
        break;
      }
      // A quote, a backslash or a slash stands for itself once escaped.
      default:
        out += text[at];
        break;
    }
  }
  return std::nullopt;
}

// Parses `text` as one object, with nothing after its closing brace. "{}" is accepted and has no
// members.
std::optional<LogLine> ReadObject(std::string_view text) {
  LogLine line;
  line.text = std::string(text);
  size_t at = 0;
  if (text.empty() || text[at++] != '{') return std::nullopt;
  while (at < text.size() && text[at] != '}') {
    if (text[at] != '"') return std::nullopt;
    std::optional<std::string> key = ReadString(text, at);
    if (!key || at >= text.size() || text[at++] != ':') return std::nullopt;
    std::string value;
    if (at < text.size() && text[at] == '"') {
      std::optional<std::string> decoded = ReadString(text, at);
      if (!decoded) return std::nullopt;
      value = *decoded;
    } else {
      // A raw value runs to the next comma or brace, without regard to nesting. For {"a":{"b":1}}
      // the value stops at the first brace, the second is left over, and the check after the loop
      // refuses the line.
      const size_t end = text.find_first_of(",}", at);
      if (end == std::string_view::npos) return std::nullopt;
      value = std::string(text.substr(at, end - at));
      at = end;
    }
    line.members.emplace_back(std::move(*key), std::move(value));
    if (at < text.size() && text[at] == ',') ++at;
  }
  // `at` must be on the final character, the closing brace; this refuses both trailing text and an
  // object cut short.
  if (at + 1 != text.size()) return std::nullopt;
  line.json = true;
  return line;
}

}  // namespace

// With a repeated key the first member wins, while Keys lists the key each time it occurs.
std::optional<std::string> LogLine::Get(std::string_view key) const {
  for (const auto& [name, value] : members) {
    if (name == key) return value;
  }
  return std::nullopt;
}

std::vector<std::string> LogLine::Keys() const {
  std::vector<std::string> keys;
  for (const auto& member : members) keys.push_back(member.first);
  return keys;
}

std::vector<LogLine> ParseLogLines(std::string_view stderr_text) {
  std::vector<LogLine> lines;
  while (!stderr_text.empty()) {
    const size_t newline = stderr_text.find('\n');
    const std::string_view text = stderr_text.substr(0, newline);
    if (std::optional<LogLine> object = ReadObject(text)) {
      lines.push_back(std::move(*object));
    } else {
      lines.push_back(LogLine{std::string(text), false, {}});
    }
    // The last piece may lack a newline and is still kept. Text that ends in a newline leaves
    // nothing after it, so "a\nb\n" gives two lines, not three.
    if (newline == std::string_view::npos) break;
    stderr_text.remove_prefix(newline + 1);
  }
  return lines;
}

std::vector<LogLine> LinesWithMessage(const std::vector<LogLine>& lines, std::string_view message) {
  std::vector<LogLine> found;
  for (const LogLine& line : lines) {
    // A line without "@message" gives nullopt, which equals no message, not even an empty one.
    if (line.json && line.Get("@message") == message) found.push_back(line);
  }
  return found;
}

}  // namespace vantle::testsupport
