// The Markdown reader of the docs checks: a reader that found nothing would let every check pass.
#include "tests/acceptance/markdown.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <vector>

namespace vantle::acceptance {

// Found by GoogleTest through the type's namespace, for readable failures.
void PrintTo(const FencedBlock& block, std::ostream* out) {
  *out << "{" << block.language << ", line " << block.line << ", \"" << block.text << "\"}";
}

namespace {

TEST(MarkdownTest, FencedBlocksKeepTheirLanguageLineAndTextLessTheFenceIndentation) {
  const char* markdown =
      "# Title\n"
      "\n"
      "```terraform\n"
      "a = 1\n"
      "```\n"
      "\n"
      "1. In a list:\n"
      "\n"
      "   ```hcl\n"
      "   b {\n"
      "     c = 2\n"
      "   }\n"
      "   ```\n"
      "```\n"
      "left open";
  const std::vector<FencedBlock> expected = {
      {"terraform", 3, "a = 1\n"}, {"hcl", 9, "b {\n  c = 2\n}\n"}, {"", 14, "left open\n"}};
  EXPECT_EQ(FencedBlocks(markdown), expected);
}

TEST(MarkdownTest, SectionEndsAtTheNextHeadingOfItsLevelOutsideCodeBlocks) {
  const char* markdown =
      "## Example Usage\n"
      "x\n"
      "### Inside\n"
      "```sh\n"
      "## a comment, not a heading\n"
      "```\n"
      "# Higher\n"
      "## Schema\n"
      "y\n"
      "## Errors\n";
  // "### Inside" stays because level 3 is below level 2, and the shell comment stays because a
  // fence is open. "# Higher" is level 1 and ends the section.
  EXPECT_EQ(Section(markdown, "## Example Usage"),
            "x\n### Inside\n```sh\n## a comment, not a heading\n```\n");
  EXPECT_EQ(Section(markdown, "## Schema"), "y\n");
  EXPECT_EQ(Section(markdown, "## Import"), std::nullopt);
}

TEST(MarkdownTest, FrontMatterValuesQuotedAndFolded) {
  const char* page =
      "---\n"
      "page_title: \"vantle Provider\"\n"
      "subcategory: \"\"\n"
      "description: |-\n"
      "  first line\n"
      "  second line\n"
      "---\n"
      "\n"
      "# vantle Provider\n";
  EXPECT_EQ(FrontMatterValue(page, "page_title"), "vantle Provider");
  // A key with an empty value gives an empty string, which is distinct from the nullopt of a
  // missing key.
  EXPECT_EQ(FrontMatterValue(page, "subcategory"), "");
  EXPECT_EQ(FrontMatterValue(page, "description"), "first line\nsecond line");
  // The key must open the line, so "title" does not match inside "page_title".
  EXPECT_EQ(FrontMatterValue(page, "title"), std::nullopt);
  // The key is there, but the text does not open with "---".
  EXPECT_EQ(FrontMatterValue("# No front matter\ndescription: x\n", "description"), std::nullopt);
}

}  // namespace
}  // namespace vantle::acceptance
