// The docs as a user reads them, checked against the Terraform CLI and the provider just built:
// every Terraform snippet is formatted as `terraform fmt` leaves it, each page's Example Usage is
// the example file it stands for, and each page's description and Schema section are the schema
// the provider serves, laid out as registry docs lay it out.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/acceptance/acceptance_test.h"
#include "tests/acceptance/files.h"
#include "tests/acceptance/markdown.h"

namespace vantle::acceptance {
namespace {

namespace fs = std::filesystem;

// A file of the source tree, by its path relative to the tree; empty when it cannot be read.
std::string SourceFile(const std::string& relative) {
  return ReadFileText(std::string(VANTLE_SOURCE_DIR) + "/" + relative).value_or("");
}

// The Markdown files a user reads, relative to the source tree, sorted.
std::vector<std::string> MarkdownFiles() {
  std::vector<std::string> files = {"README.md", "CONTRIBUTING.md"};
  for (const char* dir : {"docs", "examples"}) {
    for (const auto& entry :
         fs::recursive_directory_iterator(std::string(VANTLE_SOURCE_DIR) + "/" + dir)) {
      if (entry.is_regular_file() && entry.path().extension() == ".md") {
        files.push_back(fs::relative(entry.path(), VANTLE_SOURCE_DIR).string());
      }
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Whether a snippet is Terraform's CLI configuration rather than the Terraform language. Its
// dev_overrides name providers by quoted addresses, which the CLI's reader takes and
// `terraform fmt` does not.
bool IsCliConfiguration(const std::string& snippet) {
  return snippet.starts_with("provider_installation ");
}

// A docs page, the example its Example Usage shows, and where its schema stands in
// `terraform providers schema -json`'s entry for the provider.
struct Page {
  const char* page;
  const char* example;
  const char* schema;  // a JSON pointer
};
constexpr Page kPages[] = {
    {"docs/index.md", "examples/provider/provider.tf", "/provider"},
    {"docs/data-sources/secrets.md", "examples/data-sources/vantle_secrets/data-source.tf",
     "/data_source_schemas/vantle_secrets"},
    {"docs/ephemeral-resources/secrets.md",
     "examples/ephemeral-resources/vantle_secrets/ephemeral-resource.tf",
     "/ephemeral_resource_schemas/vantle_secrets"},
};

// An attribute's type as registry docs name it ("String", "Map of String").
std::string TypeName(const nlohmann::json& type) {
  static const std::map<std::string, std::string> kPrimitives = {
      {"string", "String"}, {"bool", "Boolean"}, {"number", "Number"}};
  static const std::map<std::string, std::string> kCollections = {
      {"map", "Map of "}, {"list", "List of "}, {"set", "Set of "}};
  if (type.is_string() && kPrimitives.contains(type)) return kPrimitives.at(type);
  if (type.is_array() && type.size() == 2 && kCollections.contains(type[0])) {
    return kCollections.at(type[0]) + TypeName(type[1]);
  }
  return type.dump();
}

// The headings and attribute lines of a Schema section for `block`, as registry docs lay them
// out: Required, Optional and Read-Only, each attribute as "- `name` (Type[, Sensitive])
// description", by name.
std::string SchemaListing(const nlohmann::json& block) {
  std::array<std::string, 3> groups;  // Required, Optional, Read-Only
  for (const auto& [name, attribute] : block["attributes"].items()) {
    const size_t group = attribute.value("required", false)   ? 0
                         : attribute.value("optional", false) ? 1
                                                              : 2;
    groups[group] += "- `" + name + "` (" + TypeName(attribute["type"]) +
                     (attribute.value("sensitive", false) ? ", Sensitive" : "") + ") " +
                     attribute.value("description", "") + "\n";
  }
  const std::array<const char*, 3> headings = {"### Required", "### Optional", "### Read-Only"};
  std::string listing;
  for (size_t i = 0; i < groups.size(); ++i) {
    if (!groups[i].empty()) listing += std::string(headings[i]) + "\n" + groups[i];
  }
  return listing;
}

// The heading and attribute lines of a page's Schema section, leaving out the prose between.
std::string DocumentedListing(const std::string& section) {
  std::string listing;
  for (size_t begin = 0; begin < section.size();) {
    const size_t end = section.find('\n', begin);
    const std::string line = section.substr(begin, end - begin);
    if (line.starts_with("### ") || line.starts_with("- `")) listing += line + "\n";
    begin = end == std::string::npos ? section.size() : end + 1;
  }
  return listing;
}

using DocsTest = AcceptanceTest;

// Every ```terraform and ```hcl block of the Markdown files as `terraform fmt -check` sees it; a
// CLI configuration as Terraform reads it from TF_CLI_CONFIG_FILE, where any problem is reported.
TEST_F(DocsTest, EveryTerraformSnippetIsFormatted) {
  size_t snippets = 0;
  for (const std::string& file : MarkdownFiles()) {
    for (const FencedBlock& block : FencedBlocks(SourceFile(file))) {
      if (block.language != "terraform" && block.language != "hcl") continue;
      ++snippets;
      const std::string where = file + ":" + std::to_string(block.line);
      if (IsCliConfiguration(block.text)) {
        const std::string config = workspace_->Scratch("snippet.tfrc");
        ASSERT_TRUE(WriteFileText(config, block.text));
        CliResult read =
            Terraform({"version"}, {{"TF_CLI_CONFIG_FILE", config}, {"TF_CLI_ARGS", ""}});
        EXPECT_EQ(read.exit_status, 0) << where << "\n" << read.Describe();
        EXPECT_FALSE(read.Shows("problems with the CLI configuration")) << where << "\n"
                                                                        << read.Describe();
        continue;
      }
      workspace_->WriteFile("snippet.tf", block.text);
      CliResult fmt = Terraform({"fmt", "-check", "-diff", "snippet.tf"});
      EXPECT_EQ(fmt.exit_status, 0) << where << "\n" << fmt.Describe();
    }
  }
  EXPECT_GT(snippets, 0u);
}

// Each page's description and Schema section against the schema that Terraform reports.
TEST_F(DocsTest, EachPageListsTheSchemaTheProviderServes) {
  workspace_->WriteConfig(RequiredProvider());
  CliResult schema = Terraform({"providers", "schema", "-json"});
  ASSERT_EQ(schema.exit_status, 0) << schema.Describe();
  nlohmann::json printed = nlohmann::json::parse(schema.out, nullptr, false);
  ASSERT_FALSE(printed.is_discarded()) << schema.Describe();
  nlohmann::json& served = printed["provider_schemas"][kProviderSource];

  for (const Page& page : kPages) {
    const nlohmann::json::json_pointer pointer(page.schema);
    ASSERT_TRUE(served.contains(pointer)) << page.schema << "\n" << served.dump(2);
    const nlohmann::json& block = served[pointer]["block"];
    const std::string text = SourceFile(page.page);
    EXPECT_EQ(FrontMatterValue(text, "description"), block.value("description", "")) << page.page;
    const std::optional<std::string> section = Section(text, "## Schema");
    ASSERT_TRUE(section) << page.page;
    EXPECT_EQ(DocumentedListing(*section), SchemaListing(block)) << page.page;
  }
}

// Registry docs take a page's Example Usage from its example file; here the page holds a copy,
// which must not drift from the file that `make test` formats, validates and runs.
TEST(DocsExamplesTest, EachPageShowsItsExampleFileAsItsExampleUsage) {
  for (const Page& page : kPages) {
    const std::optional<std::string> usage = Section(SourceFile(page.page), "## Example Usage");
    ASSERT_TRUE(usage) << page.page;
    const std::vector<FencedBlock> blocks = FencedBlocks(*usage);
    ASSERT_FALSE(blocks.empty()) << page.page;
    EXPECT_EQ(blocks[0].language, "terraform") << page.page;
    const std::string example = SourceFile(page.example);
    EXPECT_FALSE(example.empty()) << page.example;
    EXPECT_EQ(blocks[0].text, example) << page.page << " shows another text than " << page.example;
  }
}

}  // namespace
}  // namespace vantle::acceptance
