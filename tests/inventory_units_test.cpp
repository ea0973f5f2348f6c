// The inventory's writers in-process: the listed time and its two forms, CSV cells, and
// the space tree's nesting and name escapes.

#include <gtest/gtest.h>
#include <malloc.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "frontend/client_line.h"
#include "inventory/csv_writer.h"
#include "inventory/listed_time.h"
#include "inventory/space_tree.h"

namespace unclist {
namespace {

// The local time zone for the life of a test.
struct ZoneForTest {
  // The library reads TZ again only when tzset runs, so setting the variable alone could leave
  // conversions in the earlier zone.
  explicit ZoneForTest(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // Both steps are needed again at the end, or the test's zone would carry over into the tests
  // that run after it.
  ~ZoneForTest() {
    ::unsetenv("TZ");
    ::tzset();
  }
  // A copy would unset TZ when it is destroyed, while the original still counts on the zone.
  ZoneForTest(const ZoneForTest&) = delete;
  ZoneForTest& operator=(const ZoneForTest&) = delete;
};

std::string Iso(std::string_view field) {
  ListedTime time;
  const bool read = ReadListedTime(field, time);
  if (EndsInDateField(field) && field.size() == 26) {
    EXPECT_EQ(IsCalendarField(field), read) << field;
  }
  if (!read) {
    return "refused";
  }
  const auto text = IsoTime(time);
  ListedDate date;
  EXPECT_TRUE(ReadDateField(field, date)) << field;
  const auto copied = IsoTimeOfField(field, date);
  EXPECT_EQ(std::string_view(text.data(), text.size()), std::string_view(copied.data(), copied.size()));
  return {text.data(), text.size()};
}

TEST(ListedTime, ReadsTheFieldAsListed) {
  struct Case {
    std::string_view Field;
    std::string_view Iso;
  };
  const Case cases[] = {
      {"  Tue Dec 22 16:14:19 2026", "2026-12-22 16:14:19"},
      {"  Mon Jan  1 00:00:00 1601", "1601-01-01 00:00:00"},  // a share's oldest time
      {"  Thu Jan  1 00:00:00 1970", "1970-01-01 00:00:00"},
      {"  Wed Dec 31 23:59:59 1969", "1969-12-31 23:59:59"},
      {"  Tue Jan 19 03:14:08 2038", "2038-01-19 03:14:08"},  // past 32-bit seconds
      {"  Fri Dec 31 23:59:59 9999", "9999-12-31 23:59:59"},  // the last year
      {"  Sat Feb 29 12:00:00 2028", "2028-02-29 12:00:00"},
      {"  Tue Feb 29 12:00:00 2000", "2000-02-29 12:00:00"},  // a leap year of 400
      {"  Sat Jan  1 00:00:00 0001", "0001-01-01 00:00:00"},
      {"  Thu Apr 30 12:00:00 2026", "2026-04-30 12:00:00"},
      {"  Sat Jan 31 12:00:00 2026", "2026-01-31 12:00:00"},
      // Dates no calendar holds are refused, never stored as times.
      {"  Sun Feb 30 12:00:00 2027", "refused"},
      {"  Mon Feb 29 12:00:00 2027", "refused"},  // a common year
      {"  Thu Feb 29 12:00:00 1900", "refused"},  // a century not of 400
      {"  Fri Apr 31 12:00:00 2026", "refused"},
      {"  Tue Jun 31 12:00:00 2026", "refused"},
      {"  Thu Sep 31 12:00:00 2026", "refused"},
      {"  Tue Nov 31 12:00:00 2026", "refused"},
      {"  Fri Dec 31 23:59:60 9999", "refused"},   // second 60
      {"  Sat Jan  1 00:00:00 0000", "refused"},   // year 0
      {"  Tue Dec 22 16:14:19 2026 ", "refused"},  // 27 bytes
      {"  Tue Dex 22 16:14:19 2026", "refused"},
      {"  Tue Dec 32 16:14:19 2026", "refused"},
      {"  Tue Dec  0 16:14:19 2026", "refused"},
      {"  Tue Dec 22 24:14:19 2026", "refused"},
      {"  Tue Dec 22 16:60:19 2026", "refused"},
      {"  Tue Dec 22 16:14:61 2026", "refused"},
      {"  Tue Dec 22 16:14:19 20x6", "refused"},
      {"  Tue Dec 22 16.14.19 2026", "refused"},
      {"  22.12.2026 16:14:19 Tue ", "refused"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Iso(c.Field), c.Iso) << c.Field;
  }
}

std::string Csv(const InventoryRow& row) {
  static OutputBuffer output;
  output.Used = 0;
  CsvWriter writer;
  SetCsvDirectory(writer, row.Share, row.Directory);
  WriteCsvRow(writer, output, row);
  return std::string(Held(output));
}

TEST(CsvWriter, QuotesTheCellsThatNeedItAndPassesEveryByte) {
  struct Case {
    std::string_view Name;
    std::string_view Path;       // the path cell as written
    std::string_view Extension;  // the extension's cell
  };
  const Case cases[] = {
      {"plain.txt", R"(\\s\d\dir\plain.txt)", "txt"},
      {"a,b", R"("\\s\d\dir\a,b")", ""},
      {R"(say "hi")", R"("\\s\d\dir\say ""hi""")", ""},
      {"\"", R"("\\s\d\dir\""")", ""},
      {" leading", R"(\\s\d\dir\ leading)", ""},  // the space is inside the cell
      {"tab\tin", "\\\\s\\d\\dir\\tab\tin", ""},
      {"trailing ", R"("\\s\d\dir\trailing ")", ""},
      {"\xff\xfe bytes", "\\\\s\\d\\dir\\\xff\xfe bytes", ""},
      {"a|b", R"(\\s\d\dir\a|b)", ""},
      // Longer names, scanned 16 bytes at a time, with the comma in each part of a block.
      {"0123456789abcdef0123456789", R"(\\s\d\dir\0123456789abcdef0123456789)", ""},
      {"0123456789abcde,", R"("\\s\d\dir\0123456789abcde,")", ""},
      {",123456789abcdef0", R"("\\s\d\dir\,123456789abcdef0")", ""},
      {"0123456789abcdef0123456789\"", R"("\\s\d\dir\0123456789abcdef0123456789""")", ""},
  };
  for (const Case& c : cases) {
    InventoryRow row;
    row.Share = R"(\\s\d)";
    row.Directory = R"(\dir)";
    row.Name = c.Name;
    row.Size = "12";
    row.Attributes = "A";
    row.InLayout = true;
    // The share's and the parent's cells follow the seven, then the extension's.
    const std::string place = std::string(R"(,\\s\d,\\s\d\dir,)") + std::string(c.Extension) + ",";
    EXPECT_EQ(Csv(row), std::string(c.Path) + ",file,12,,A,," + place + "\n") << c.Name;
    // A line not in the layout: no kind, and the fault after its line number.
    row.InLayout = false;
    row.Line = 7;
    row.Fault = "no size, \"really\"";
    EXPECT_EQ(Csv(row), std::string(c.Path) + ",,12,,A,,\"line 7: no size, \"\"really\"\"\"" +
                            R"(,\\s\d,\\s\d\dir,,)" + "\n")
        << c.Name;
  }
  InventoryRow directory;
  directory.Kind = RowKind::Directory;
  directory.Share = R"(\\s\d)";
  directory.Name = "x";
  directory.Size = "0";
  directory.Attributes = "DH";
  directory.DateField = "  Wed Dec 31 23:59:59 1969";
  ASSERT_TRUE(ReadDateField(directory.DateField, directory.Date));
  directory.InLayout = true;
  directory.ModifiedUtc = "1969-12-31T22:59:59Z";
  EXPECT_EQ(Csv(directory),
            "\\\\s\\d\\x,directory,0,1969-12-31 23:59:59,DH,,,\\\\s\\d,\\\\s\\d,,1969-12-31T22:59:59Z\n");
  InventoryRow error;
  error.Kind = RowKind::Error;
  error.Share = R"(\\s\d)";
  error.Directory = R"(\a,b)";
  error.Error = "NT_STATUS_ACCESS_DENIED";
  // An error row's parent is its directory's; the share root's has none.
  EXPECT_EQ(Csv(error), "\"\\\\s\\d\\a,b\",error,,,,NT_STATUS_ACCESS_DENIED,,\\\\s\\d,\\\\s\\d,,\n");
  error.Directory = "";
  EXPECT_EQ(Csv(error), "\\\\s\\d,error,,,,NT_STATUS_ACCESS_DENIED,,\\\\s\\d,,,\n");
  // The error row of a directory whose entry line was read holds what that line gave.
  error.Directory = R"(\p)";
  error.Size = "0";
  error.Attributes = "D";
  error.DateField = "  Wed Dec 31 23:59:59 1969";
  ASSERT_TRUE(ReadDateField(error.DateField, error.Date));
  EXPECT_EQ(Csv(error),
            "\\\\s\\d\\p,error,0,1969-12-31 23:59:59,D,NT_STATUS_ACCESS_DENIED,,\\\\s\\d,\\\\s\\d,,\n");
  // A share or directory that needs quotes quotes every path of its rows.
  InventoryRow file;
  file.Share = R"(\\s\d)";
  file.Directory = R"(\a "b", c)";
  file.Name = "plain";
  file.Size = "1";
  file.Attributes = "A";
  file.InLayout = true;
  EXPECT_EQ(Csv(file),
            "\"\\\\s\\d\\a \"\"b\"\", c\\plain\",file,1,,A,,,\\\\s\\d,\"\\\\s\\d\\a \"\"b\"\", c\",,\n");
  // A directory that ends in a space: its path's cells need no quotes, its parent's does.
  file.Directory = R"(\d )";
  file.Name = "x. y";
  EXPECT_EQ(Csv(file), "\\\\s\\d\\d \\x. y,file,1,,A,,,\\\\s\\d,\"\\\\s\\d\\d \",\" y\",\n");
}

TEST(CsvWriter, ExtensionIsWhatFollowsTheLastFullStopInside) {
  EXPECT_EQ(Extension("report.PDF"), "PDF");
  EXPECT_EQ(Extension("a.tar.gz"), "gz");
  // A full stop in first place starts no extension, and one in last place has nothing after it, so
  // both give the same empty result as no full stop.
  EXPECT_EQ(Extension(".profile"), "");
  EXPECT_EQ(Extension("notes."), "");
  EXPECT_EQ(Extension("README"), "");
}

TEST(RowSize, HoldsUpToTwoToTheSixtyThreeLessOne) {
  std::uint64_t value = 1;
  EXPECT_TRUE(RowSize("", value));  // no digits: no size
  EXPECT_EQ(value, 0U);
  EXPECT_TRUE(RowSize("0012", value));
  EXPECT_EQ(value, 12U);
  EXPECT_TRUE(RowSize("9223372036854775807", value));
  EXPECT_EQ(value, 9223372036854775807ULL);
  EXPECT_FALSE(RowSize("9223372036854775808", value));
  EXPECT_FALSE(RowSize("99999999999999999999999", value));
}

std::string Export(const SpaceTree& tree) {
  static OutputBuffer output;
  output.Used = 0;
  WriteNcduExport(tree, output, 7);
  return std::string(Held(output));
}

TEST(SpaceTree, NestsDirectoriesAsHeadersAndEntriesGiveThem) {
  SpaceTree tree;
  StartSpaceTree(tree, R"(\\s\d)");
  // Node 0 is the root that StartSpaceTree made for the share. The last argument is the
  // modification time, and -1 leaves "mtime" out of the export.
  ASSERT_TRUE(AddSpaceEntry(tree, 0, "a.txt", false, 5, 100));
  // A header names B in A before any entry line made A or B.
  const std::uint32_t b = DirectoryNode(tree, R"(\A\B)");
  // The test stops here on failure, because b is used as an index into Nodes below.
  ASSERT_NE(b, NoNode);
  ASSERT_TRUE(AddSpaceEntry(tree, b, "deep", false, 7, -1));
  // The entry line of A, and a header of A, find the directory the header made.
  ASSERT_TRUE(AddSpaceEntry(tree, 0, "A", true, 0, 200));
  EXPECT_EQ(DirectoryNode(tree, R"(\A)"), tree.Nodes[b].Parent);
  EXPECT_EQ(DirectoryNode(tree, R"(\A\B)"), b);
  ASSERT_TRUE(AddSpaceEntry(tree, DirectoryNode(tree, "\\empty"), "x", true, 0, -1));
  // The lookup must find the x just added; a second node would show up as another x in the export.
  tree.Nodes[DirectoryNode(tree, "\\empty\\x")].ReadError = true;
  // A directory is an array that opens with its own object, while a file is a bare object.
  // Children keep the order in which they were first made, so A comes before "empty".
  EXPECT_EQ(Export(tree), "[1,2,{\"progname\":\"unclist-inventory\",\"progver\":\"" UNCLIST_VERSION
                          "\",\"timestamp\":7},\n"
                          "[{\"name\":\"\\\\\\\\s\\\\d\"},\n"
                          "{\"name\":\"a.txt\",\"asize\":5,\"dsize\":5,\"mtime\":100},\n"
                          "[{\"name\":\"A\",\"mtime\":200},\n"
                          "[{\"name\":\"B\"},\n"
                          "{\"name\":\"deep\",\"asize\":7,\"dsize\":7}]],\n"
                          "[{\"name\":\"empty\"},\n"
                          "[{\"name\":\"x\",\"read_error\":true}]]]]\n");
}

TEST(SpaceTree, EscapesQuotesBackslashesAndControlBytesAndPassesTheRest) {
  SpaceTree tree;
  StartSpaceTree(tree, R"(\\s\d)");
  ASSERT_TRUE(AddSpaceEntry(tree, 0, std::string_view("q\"b\\s\x01\x1f\x7f\xff\xc3\xa9]", 12), false, 1, -1));
  const std::string text = Export(tree);
  EXPECT_NE(text.find("{\"name\":\"q\\\"b\\\\s\\u0001\\u001f\\u007f\xff\xc3\xa9]\",\"asize\":1"),
            std::string::npos)
      << text;
}

TEST(SpaceTree, ManyDirectoriesAreFoundAgainAfterTheTableGrows) {
  SpaceTree tree;
  StartSpaceTree(tree, R"(\\s\d)");
  for (int i = 0; i < 5000; ++i) {
    // The remainder spreads 5000 directories over 100 parents; 250, for example, gives \d50\e250.
    const std::string header = "\\d" + std::to_string(i % 100) + "\\e" + std::to_string(i);
    ASSERT_TRUE(AddSpaceEntry(tree, DirectoryNode(tree, header), "f", false, 1, -1));
  }
  // The root, 100 outer directories, 5000 inner ones and one file in each of those.
  EXPECT_EQ(tree.Nodes.size(), 1U + 100U + 5000U + 5000U);
  for (int i = 0; i < 5000; i += 499) {
    const std::string header = "\\d" + std::to_string(i % 100) + "\\e" + std::to_string(i);
    const std::uint32_t node = DirectoryNode(tree, header);
    // A node made anew by the lookup would have no child, so finding one shows that it is the
    // earlier directory.
    ASSERT_NE(tree.Nodes[node].FirstChild, NoNode) << header;
  }
  // The count is the same as before, so the lookups added no nodes.
  EXPECT_EQ(tree.Nodes.size(), 1U + 100U + 5000U + 5000U);
}

// The heap in use, as the C library counts it: its arena's blocks and its mapped ones.
std::size_t HeapInUse() {
  const struct mallinfo2 heap = ::mallinfo2();
  return heap.uordblks + heap.hblkhd;
}

// An export's memory grows by at most 200 bytes an entry beside its name, whatever the
// names' length: a name that does not fit what is left of a block of names must not cost
// the rest of that block. What the tree holds from its start (its first block of names)
// is set aside: the growth is measured over the last three quarters of the entries.
TEST(SpaceTree, AnEntryCostsAtMostTwoHundredBytesBesideItsNameLongNamesIncluded) {
  for (const std::size_t length : {8UL, 100UL, 4000UL, 4097UL, 16385UL, 30000UL, NcduLongestName}) {
    const std::size_t entries = std::clamp<std::size_t>((std::size_t{48} << 20) / length, 4000, 400000);
    const std::size_t measured = entries - entries / 4;
    std::size_t start = 0;
    std::size_t end = 0;
    {
      SpaceTree tree;
      StartSpaceTree(tree, "\\\\s\\d");
      std::string name(length, 'n');
      for (std::size_t i = 0; i < entries; ++i) {
        if (i == entries / 4) {
          start = HeapInUse();
        }
        const std::string number = std::to_string(i);
        name.replace(length - std::min(length, number.size()), number.size(), number);
        // Every tenth a directory, each of a name of its own.
        ASSERT_TRUE(AddSpaceEntry(tree, 0, name, i % 10 == 0, 1, -1)) << length;
      }
      end = HeapInUse();
    }
    if (start == 0 || end <= start) {
      GTEST_SKIP() << "the C library's heap is not counted here (a sanitizer's allocator)";
    }
    const std::size_t used = end - start;
    const std::size_t beside = (used - std::min(used, measured * length)) / measured;
    EXPECT_LE(beside, 200U) << entries << " entries of names of " << length << " bytes";
  }
}

}  // namespace
}  // namespace unclist
