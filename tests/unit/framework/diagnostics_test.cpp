/*
 * Tests the diagnostics list and attribute paths: entries keep the order in which they were added,
 * exact repeats are dropped both when adding and when merging, and a path is written as its steps
 * joined by dots.
 */
#include "internal/framework/diagnostics.h"

#include <gtest/gtest.h>

namespace vantle::framework {
namespace {

TEST(DiagnosticsTest, KeepsAppendOrderAndDropsExactDuplicates) {
  Diagnostics diagnostics;
  diagnostics.AddError("b", "detail");
  diagnostics.AddWarning("a", "detail");
  diagnostics.AddError("b", "detail");                                     // duplicate
  diagnostics.AddWarning("b", "detail");                                   // other severity
  diagnostics.AddError("b", "other detail");                               // other detail
  diagnostics.AddAttributeError(AttributePath::Root("x"), "b", "detail");  // with a path
  diagnostics.AddAttributeError(AttributePath::Root("x"), "b", "detail");  // duplicate
  diagnostics.AddAttributeError(AttributePath::Root("y"), "b", "detail");  // other path

  // Eight adds less two repeats leave six. Entries that differ in severity, detail or path alone
  // are kept apart.
  ASSERT_EQ(diagnostics.size(), 6u);
  EXPECT_EQ(diagnostics[0], (Diagnostic{Severity::kError, "b", "detail", std::nullopt}));
  EXPECT_EQ(diagnostics[1].severity, Severity::kWarning);
  EXPECT_EQ(diagnostics[1].summary, "a");
  EXPECT_EQ(diagnostics[2].severity, Severity::kWarning);
  EXPECT_EQ(diagnostics[3].detail, "other detail");
  EXPECT_EQ(diagnostics[4].path, AttributePath::Root("x"));
  EXPECT_EQ(diagnostics[5].path, AttributePath::Root("y"));
  // The errors are entries 0, 3, 4 and 5; the warnings are 1 and 2.
  EXPECT_EQ(diagnostics.ErrorsCount(), 4u);
  EXPECT_EQ(diagnostics.WarningsCount(), 2u);
}

TEST(DiagnosticsTest, AppendMergesInOrderWithoutDuplicates) {
  Diagnostics first;
  first.AddError("one", "");
  Diagnostics second;
  second.AddWarning("two", "");
  // Already in `first`, so the merge skips it: the result is one, two, three, with "one" and
  // "three" as its two errors.
  second.AddError("one", "");
  second.AddError("three", "");
  first.Append(second);
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0].summary, "one");
  EXPECT_EQ(first[1].summary, "two");
  EXPECT_EQ(first[2].summary, "three");
  EXPECT_EQ(first.ErrorsCount(), 2u);
}

TEST(DiagnosticsTest, HoldsAnErrorOnlyWithAnErrorEntry) {
  Diagnostics diagnostics;
  EXPECT_FALSE(diagnostics.HasError());
  // A list that is not empty does not yet mean failure: with just a warning in it HasError stays
  // false.
  diagnostics.AddWarning("careful", "");
  EXPECT_FALSE(diagnostics.HasError());
  diagnostics.AddError("broken", "");
  EXPECT_TRUE(diagnostics.HasError());
}

TEST(AttributePathTest, WritesStepsJoinedByDots) {
  EXPECT_EQ(AttributePath::Root("values").String(), "values");
  EXPECT_EQ(AttributePath::Root("a").AtName("b").String(), "a.b");
  EXPECT_EQ(AttributePath::Root("a").AtName("b").steps(), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace vantle::framework
