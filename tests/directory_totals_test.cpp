// The directory totals in-process: each directory's own and subtree totals and ages from
// rows given breadth-first, as a listing gives them, against a count made here of the
// same rows; more directories than the cache of blocks holds; the calendar's years.

#include "inventory/directory_totals.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace unclist {
namespace {

// Raw string, so these are the two leading backslashes and the one separator of a share path.
// Directories in the rows are written below it, with a leading backslash, and the share's own root
// is the empty string.
constexpr std::string_view Share = R"(\\srv\data)";
// Ages are counted back from this moment: one year ends at 2025-06-15T12:00:00Z and three years at
// 2023-06-15T12:00:00Z, which is why the file times below sit on those seconds or one before them.
constexpr std::string_view Listed = "2026-06-15T12:00:00Z";

// A row as the run gives it: its directory below the share, name, size and time.
struct GivenRow {
  RowKind Kind;
  // For a file or directory row this is the parent and Name is the entry in it; an error row has
  // the unlisted directory's own path here and no name.
  std::string Directory;
  std::string Name;
  std::string Size;
  std::string Utc;
  std::string Error;
};

InventoryRow RowOf(const GivenRow& given) {
  InventoryRow row;
  row.Kind = given.Kind;
  row.Share = Share;
  row.Directory = given.Directory;
  row.Name = given.Name;
  row.Size = given.Size;
  row.ModifiedUtc = given.Utc;
  row.Error = given.Error;
  row.InLayout = true;
  return row;
}

// Joins all the fields with bars so that one string comparison checks a whole row. The order is
// path, parent, depth, the directory's own three counts, the subtree's three, newest and oldest
// time, the four age groups of bytes, the unlisted flag and the error. The root has an empty
// parent, hence the two bars together after its path.
std::string Line(const DirectoryTotalsRow& row) {
  return std::string(row.Path) + "|" + std::string(row.Parent) + "|" + std::to_string(row.Depth) + "|" +
         std::to_string(row.Files) + "|" + std::to_string(row.Bytes) + "|" +
         std::to_string(row.Subdirectories) + "|" + std::to_string(row.SubtreeFiles) + "|" +
         std::to_string(row.SubtreeBytes) + "|" + std::to_string(row.SubtreeDirectories) + "|" +
         std::string(row.NewestUtc) + "|" + std::string(row.OldestUtc) + "|" +
         std::to_string(row.BytesWithinYear) + "|" + std::to_string(row.BytesOneToThreeYears) + "|" +
         std::to_string(row.BytesOverThreeYears) + "|" + std::to_string(row.BytesUndated) + "|" +
         (row.Unlisted ? "1" : "0") + "|" + std::string(row.Error);
}

// Runs the calls in their order: start, add each row, sum, write, close. The checks are EXPECT
// because ASSERT returns without a value and can't be used in a function that returns one.
std::vector<std::string> Totals(const std::vector<GivenRow>& rows) {
  DirectoryTotals totals;
  EXPECT_TRUE(StartDirectoryTotals(totals, Share, Listed, ::testing::TempDir())) << totals.Failure;
  for (const GivenRow& given : rows) {
    AddToDirectoryTotals(totals, RowOf(given));
  }
  std::vector<std::string> lines;
  EXPECT_TRUE(SumDirectoryTotals(totals));
  EXPECT_TRUE(WriteDirectoryTotals(totals, [&](const DirectoryTotalsRow& row) {
    // The row is turned into a string of its own here, so the result doesn't depend on the row
    // after the callback returns.
    lines.push_back(Line(row));
    return true;
  })) << totals.Failure;
  CloseDirectoryTotals(totals);
  return lines;
}

TEST(DirectoryTotals, OwnAndSubtreeTotalsAndAgesOfABreadthFirstListing) {
  // The root holds a file and A, C and D (D not listed); A holds B; B old files, one undated.
  const std::vector<GivenRow> rows = {
      {RowKind::File, "", "a.txt", "10", "2026-06-01T00:00:00Z", ""},
      {RowKind::Directory, "", "A", "0", "2026-01-01T00:00:00Z", ""},
      {RowKind::Directory, "", "C", "0", "", ""},
      {RowKind::Error, R"(\D)", "", "", "", "NT_STATUS_ACCESS_DENIED"},
      {RowKind::File, R"(\A)", "x", "5", "2025-06-15T12:00:00Z", ""},  // a year to the second: within
      {RowKind::File, R"(\A)", "y", "7", "2025-06-15T11:59:59Z", ""},  // one to three years
      {RowKind::Directory, R"(\A)", "B", "0", "", ""},
      {RowKind::File, R"(\A\B)", "old", "100", "2023-06-15T11:59:59Z", ""},  // over three years
      {RowKind::File, R"(\A\B)", "none", "1000", "", ""},
      {RowKind::File, R"(\A\B)", "empty", "", "2023-06-15T12:00:00Z", ""},
  };
  // The root's bytes are 10 + 5 + 7 + 100 + 1000 = 1122, split by age into 15, 7, 100 and 1000
  // undated. The file without a size still counts as a file and gives B its newest time, but adds
  // no bytes. The time on A's own row changes nothing: A's newest is that of x. Rows come level by
  // level, so B follows D.
  const std::vector<std::string> expected = {
      R"(\\srv\data||0|1|10|3|6|1122|4|2026-06-01T00:00:00Z|2023-06-15T11:59:59Z|15|7|100|1000|0|)",
      R"(\\srv\data\A|\\srv\data|1|2|12|1|5|1112|1|2025-06-15T12:00:00Z|2023-06-15T11:59:59Z|5|7|100|1000|0|)",
      R"(\\srv\data\C|\\srv\data|1|0|0|0|0|0|0|||0|0|0|0|0|)",
      R"(\\srv\data\D|\\srv\data|1|0|0|0|0|0|0|||0|0|0|0|1|NT_STATUS_ACCESS_DENIED)",
      R"(\\srv\data\A\B|\\srv\data\A|2|3|1100|0|3|1100|0|2023-06-15T12:00:00Z|2023-06-15T11:59:59Z|0|0|100|1000|0|)",
  };
  EXPECT_EQ(Totals(rows), expected);
}

TEST(DirectoryTotals, ADirectoryKnownOnlyFromItsFilesHasItsDirectoriesAboveItToo) {
  // No row names P or Q as a directory, yet both get a row and the root counts two directories in
  // its subtree.
  const std::vector<GivenRow> rows = {{RowKind::File, R"(\P\Q)", "f", "3", "", ""}};
  const std::vector<std::string> expected = {
      R"(\\srv\data||0|0|0|1|1|3|2|||0|0|0|3|0|)",
      R"(\\srv\data\P|\\srv\data|1|0|0|1|1|3|1|||0|0|0|3|0|)",
      R"(\\srv\data\P\Q|\\srv\data\P|2|1|3|0|1|3|0|||0|0|0|3|0|)",
  };
  EXPECT_EQ(Totals(rows), expected);
}

// More directories than the cache holds blocks of: the subtrees as a count in memory
// makes them.
TEST(DirectoryTotals, ManyDirectoriesAddUpAsACountInMemory) {
  std::vector<GivenRow> rows;
  std::map<std::string, std::uint64_t> subtreeBytes;  // by path below the share
  std::vector<std::string> queue = {""};
  constexpr std::size_t Directories = 60000;
  std::size_t made = 1;
  for (std::size_t at = 0; at < queue.size(); ++at) {
    // A copy, since the push_back below can reallocate the queue and would leave a reference
    // dangling.
    const std::string directory = queue[at];
    const std::uint64_t size = at % 97;
    rows.push_back({RowKind::File, directory, "f", std::to_string(size), "", ""});
    // Adds the size to the directory and to each one above it: \d1\d4, then \d1, then the empty
    // root, where the loop stops.
    for (std::string up = directory;; up = up.substr(0, up.rfind('\\'))) {
      subtreeBytes[up] += size;
      if (up.empty()) {
        break;
      }
    }
    // Up to three children each, numbered across the whole tree, so the root gets d1 to d3 and d1
    // gets d4 to d6. The root is already counted in made, so the queue ends at exactly 60000
    // entries.
    for (std::size_t child = 0; child < 3 && made < Directories; ++child, ++made) {
      rows.push_back({RowKind::Directory, directory, "d" + std::to_string(made), "0", "", ""});
      queue.push_back(directory + "\\d" + std::to_string(made));
    }
  }
  DirectoryTotals totals;
  ASSERT_TRUE(StartDirectoryTotals(totals, Share, Listed, ::testing::TempDir()));
  for (const GivenRow& given : rows) {
    AddToDirectoryTotals(totals, RowOf(given));
  }
  std::size_t seen = 0;
  std::size_t wrong = 0;
  ASSERT_TRUE(SumDirectoryTotals(totals));
  ASSERT_TRUE(WriteDirectoryTotals(totals, [&](const DirectoryTotalsRow& row) {
    ++seen;
    const std::string below(row.Path.substr(Share.size()));
    // Counts mismatches instead of failing on each, which could print thousands of messages. No
    // file has a time, so the undated bytes must equal the subtree's.
    wrong += subtreeBytes[below] != row.SubtreeBytes || row.BytesUndated != row.SubtreeBytes ? 1U : 0U;
    return true;
  }));
  CloseDirectoryTotals(totals);
  EXPECT_EQ(seen, Directories);
  EXPECT_EQ(wrong, 0U);
}

TEST(DirectoryTotals, YearsBeforeByTheCalendar) {
  struct Case {
    std::string_view Utc;
    int Years;
    std::string_view Before;
  };
  // 29 February less one year falls on a day 2023 lacks and becomes 1 March; less four it stays,
  // as 2020 is a leap year. A time without the T and Z gives an empty result.
  const Case cases[] = {
      {"2026-06-15T12:00:00Z", 1, "2025-06-15T12:00:00Z"},
      {"2024-02-29T08:00:00Z", 1, "2023-03-01T08:00:00Z"},
      {"2024-02-29T08:00:00Z", 4, "2020-02-29T08:00:00Z"},
      {"2027-01-01T00:00:00Z", 3, "2024-01-01T00:00:00Z"},
      {"2026-06-15 12:00:00", 1, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UtcYearsBefore(c.Utc, c.Years), c.Before) << c.Utc;
  }
}

}  // namespace
}  // namespace unclist
