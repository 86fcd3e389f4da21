/*
 * Checks the group lookup against a file the test writes itself, then the error texts for paths
 * that cannot be read and for ids that are no numbers. FindGroupId returns the id as text without
 * judging it, so the number errors are tested separately through DecimalError.
 */
#include "internal/plugin/group_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "internal/plugin/decimal.h"
#include "tests/support/temp_dir.h"

namespace vantle::plugin {
namespace {

TEST(GroupFileTest, FindsTheFirstEntryOfTheNameAndSaysWhyNot) {
  testsupport::TempDir dir;
  const std::string path = dir.File("group");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before a lookup opens it. The second "wheel" entry shows that the first one wins, and
  // "wheelie" stands beside it to catch prefix matches.
  std::ofstream(path) << "# staff:x:1:\n"
                         "\n"
                         "+nis:x:2:\n"
                         "-gone:x:3:\n"
                         "short:x\n"
                         "  padded:x:40:alice \r\n"
                         "wheel:x:10:root,alice\n"
                         "wheel:x:11:\n"
                         "wheelie:x:12:\n"
                         "empty::13:\n"
                         "odd:x:twelve:\n"
                         "nomembers:x:14";
  struct Case {
    std::string name, gid, error;
  };
  // An entry needs its fourth field even if that is empty: "nomembers:x:14" is not found, while
  // "empty::13:" is. Blanks and the carriage return around "padded" do not matter, and "+nis" is
  // found under neither spelling.
  const Case cases[] = {
      {"wheel", "10", ""},
      {"padded", "40", ""},
      {"empty", "13", ""},
      {"odd", "twelve", ""},  // the caller's parse says what is wrong with it
      {"whee", "", "group: unknown group whee"},
      {"staff", "", "group: unknown group staff"},
      {"nis", "", "group: unknown group nis"},
      {"+nis", "", "group: unknown group +nis"},
      {"gone", "", "group: unknown group gone"},
      {"short", "", "group: unknown group short"},
      {"nomembers", "", "group: unknown group nomembers"},
      {"", "", "group: unknown group "},
  };
  for (const Case& c : cases) {
    const absl::StatusOr<std::string> gid = FindGroupId(path, c.name);
    EXPECT_EQ(gid.ok(), c.error.empty()) << c.name;
    // A failed lookup becomes "" here and an OK status has an empty message, so the same
    // comparisons serve both outcomes.
    EXPECT_EQ(gid.value_or(""), c.gid) << c.name;
    EXPECT_EQ(std::string(gid.status().message()), c.error) << c.name;
  }
}

TEST(GroupFileTest, AnUnreadableFileIsAnError) {
  testsupport::TempDir dir;
  // Nothing has been written at this path, so the open itself fails.
  const absl::StatusOr<std::string> missing = FindGroupId(dir.File("group"), "wheel");
  EXPECT_EQ(std::string(missing.status().message()),
            "open " + dir.File("group") + ": no such file or directory");
  // A directory can be opened for reading and only the read fails, so the message starts with
  // "read" and not "open".
  const absl::StatusOr<std::string> directory = FindGroupId(dir.path(), "wheel");
  EXPECT_EQ(std::string(directory.status().message()), "read " + dir.path() + ": is a directory");
}

TEST(GroupFileTest, GidsThatAreNoNumberGetGosAtoiError) {
  EXPECT_EQ(DecimalError("twelve"), R"(strconv.Atoi: parsing "twelve": invalid syntax)");
  EXPECT_EQ(DecimalError(""), R"(strconv.Atoi: parsing "": invalid syntax)");
  EXPECT_EQ(DecimalError("-"), R"(strconv.Atoi: parsing "-": invalid syntax)");
  // The digits are well formed, but the value is beyond 64 bits, so the error is about range and
  // not syntax, with either sign.
  EXPECT_EQ(DecimalError("99999999999999999999"),
            R"(strconv.Atoi: parsing "99999999999999999999": value out of range)");
  EXPECT_EQ(DecimalError("-99999999999999999999"),
            R"(strconv.Atoi: parsing "-99999999999999999999": value out of range)");
}

}  // namespace
}  // namespace vantle::plugin
