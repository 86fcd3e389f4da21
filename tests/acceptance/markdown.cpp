/*
 * Picks fenced blocks, sections and front matter values out of Markdown text by scanning it one
 * line at a time. The three readers do not depend on each other; each splits its text with Lines,
 * whose views point into the caller's text, and returns copies. FencedBlocks and Section also
 * track whether a fence is open, since a line starting with "#" inside a code block is no heading.
 */
#include "tests/acceptance/markdown.h"

#include <algorithm>

namespace vantle::acceptance {
namespace {

// The lines of `text` without their newlines.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // A final newline adds no empty line: after "a\n" the rest is empty and the loop ends with one
  // line.
  while (!text.empty()) {
    const size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The number of blanks that open `line`.
size_t Indentation(std::string_view line) {
  const size_t first = line.find_first_not_of(' ');
  return first == std::string_view::npos ? line.size() : first;
}

bool IsFence(std::string_view line) { return line.substr(Indentation(line)).starts_with("```"); }

// The level of a heading line ("## Schema" is 2); 0 for any other line.
size_t HeadingLevel(std::string_view line) {
  const size_t hashes = line.find_first_not_of('#');
  if (hashes == 0 || hashes == std::string_view::npos || line[hashes] != ' ') return 0;
  return hashes;
}

}  // namespace

std::vector<FencedBlock> FencedBlocks(std::string_view markdown) {
  std::vector<FencedBlock> blocks;
  bool in_block = false;
  size_t indentation = 0;  // the open block's fence's
  size_t number = 0;
  for (std::string_view line : Lines(markdown)) {
    ++number;
    if (!in_block) {
      if (!IsFence(line)) continue;
      in_block = true;
      indentation = Indentation(line);
      std::string_view language = line.substr(indentation + 3);
      language = language.substr(0, language.find(' '));
      blocks.push_back({std::string(language), number, ""});
    } else if (IsFence(line) && Indentation(line) == indentation) {
      // A fence with another indentation does not come here; it is kept as text of the open block.
      in_block = false;
    } else {
      // Takes off at most the fence's indentation: under a fence indented by 3, a line with 5
      // blanks keeps 2, and a line with 1 just loses that one.
      line.remove_prefix(std::min(indentation, Indentation(line)));
      blocks.back().text.append(line).append("\n");
    }
  }
  return blocks;
}

std::optional<std::string> Section(std::string_view markdown, std::string_view heading) {
  // If `heading` is no heading line, the level is 0, no later heading is low enough to stop the
  // loop, and the section runs to the end.
  const size_t level = HeadingLevel(heading);
  std::optional<std::string> section;
  bool in_block = false;
  for (std::string_view line : Lines(markdown)) {
    if (IsFence(line)) in_block = !in_block;
    if (!section) {
      if (!in_block && line == heading) section.emplace();
      continue;
    }
    const size_t line_level = in_block ? 0 : HeadingLevel(line);
    if (line_level != 0 && line_level <= level) break;
    section->append(line).append("\n");
  }
  return section;
}

std::optional<std::string> FrontMatterValue(std::string_view markdown, std::string_view key) {
  const std::vector<std::string_view> lines = Lines(markdown);
  if (lines.empty() || lines[0] != "---") return std::nullopt;
  const std::string prefix = std::string(key) + ":";
  for (size_t i = 1; i < lines.size() && lines[i] != "---"; ++i) {
    if (!lines[i].starts_with(prefix)) continue;
    std::string_view value = lines[i].substr(prefix.size());
    value.remove_prefix(Indentation(value));
    if (value == "|-") {
      std::string joined;
      for (++i; i < lines.size() && lines[i].starts_with("  "); ++i) {
        if (!joined.empty()) joined += '\n';
        joined.append(lines[i].substr(2));
      }
      return joined;
    }
    // The size check keeps a lone quote, which is both front and back, from being taken as a pair.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
  }
  return std::nullopt;
}

}  // namespace vantle::acceptance
