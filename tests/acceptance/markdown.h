// The parts of a Markdown text that the docs checks read: fenced code blocks, sections under a
// heading, and the front matter. Pure functions of the text, safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle::acceptance {

// One fenced code block (``` ... ```).
struct FencedBlock {
  std::string language;  // the word after the opening fence ("terraform", "sh"); empty when none
  size_t line = 0;       // the opening fence's line, counted from 1
  std::string text;      // the lines inside, each ending in a newline, less the fence's indentation

  bool operator==(const FencedBlock&) const = default;
};

// Every fenced block of `markdown`, in order. A block left open runs to the end of the text.
std::vector<FencedBlock> FencedBlocks(std::string_view markdown);

// The text after the line `heading` ("## Schema") up to the next heading of its level or a higher
// one, outside code blocks; nullopt when no line is `heading`.
std::optional<std::string> Section(std::string_view markdown, std::string_view heading);

// The value of `key` in the front matter (the lines between the "---" that open the text and the
// next "---"): a quoted value unquoted, a "|-" value's indented lines joined by newlines. nullopt
// when there is no front matter or no such key.
std::optional<std::string> FrontMatterValue(std::string_view markdown, std::string_view key);

}  // namespace vantle::acceptance
