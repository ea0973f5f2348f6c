// The grammar's share root and date field, in-process: what each splits a text into, and
// which texts it refuses.

#include <gtest/gtest.h>

#include <string_view>

#include "frontend/client_line.h"
#include "grammar/date_field.h"
#include "grammar/share_root.h"

namespace unclist {
namespace {

TEST(ShareRoot, SplitsServerShareAndRest) {
  struct Case {
    std::string_view Text;
    bool Root;  // begins with a share root
    std::string_view Server;
    std::string_view Share;
    std::string_view Rest;
  };
  const Case cases[] = {
      {"\\\\srv\\data", true, "srv", "data", ""},
      {"\\\\srv\\data\\reports\\q1.txt|2048", true, "srv", "data", "\\reports\\q1.txt|2048"},
      {"\\\\srv\\data\\", true, "srv", "data", "\\"},
      {"\\\\s\\d\\a\rb", true, "s", "d", "\\a\rb"},  // the rest is taken as it is
      {"\\\\srv", false, "", "", ""},
      {"\\\\srv\\", false, "", "", ""},
      {"\\\\\\data", false, "", "", ""},
      {"\\\\srv\\\\data", false, "", "", ""},
      {"\\\\", false, "", "", ""},
      {"\\srv\\data", false, "", "", ""},
      {"srv\\data", false, "", "", ""},
      {"", false, "", "", ""},
      {"\\\\sr\rv\\data", false, "", "", ""},
      {"\\\\srv\\da\nta", false, "", "", ""},
      {"\\\\srv\\data\r", false, "", "", ""},
  };
  for (const Case& c : cases) {
    ShareRoot root;
    ASSERT_EQ(ParseShareRoot(c.Text, root), c.Root) << c.Text;
    EXPECT_EQ(IsShareRoot(c.Text), c.Root && c.Rest.empty()) << c.Text;
    if (!c.Root) {
      EXPECT_TRUE(root.Server.empty() && root.Share.empty() && root.Rest.empty()) << c.Text;
      continue;
    }
    EXPECT_EQ(root.Server, c.Server) << c.Text;
    EXPECT_EQ(root.Share, c.Share) << c.Text;
    EXPECT_EQ(root.Rest, c.Rest) << c.Text;
    EXPECT_EQ(RootText(root), c.Text.substr(0, c.Text.size() - c.Rest.size())) << c.Text;
  }
  EXPECT_TRUE(SameShareRoot("\\\\SRV\\Data", "\\\\srv\\dATA"));
  EXPECT_FALSE(SameShareRoot("\\\\srv\\data", "\\\\srv\\dat"));
  EXPECT_FALSE(SameShareRoot("\\\\srv\\d\xC4", "\\\\srv\\d\xE4"));  // ASCII letters alone
}

// The numbers of a date field as listed, the calendar's question left open (day 31 of
// February, second 60 and year 0000 are of the form).
TEST(DateField, ReadsTheNumbersOnce) {
  struct Case {
    std::string_view Field;
    int Year, Month, Day, Hour, Minute, Second;
  };
  const Case cases[] = {
      {"  Tue Dec 22 16:14:19 2026", 2026, 12, 22, 16, 14, 19},
      {"  Mon Jan  1 00:00:00 0000", 0, 1, 1, 0, 0, 0},
      {"  Sun Feb 31 23:59:60 9999", 9999, 2, 31, 23, 59, 60},
      {"  Thu Jul 10 09:09:09 2038", 2038, 7, 10, 9, 9, 9},
      {"  Sat Nov  9 20:05:30 1601", 1601, 11, 9, 20, 5, 30},
      {"  Wed Oct 30 13:45:01 1969", 1969, 10, 30, 13, 45, 1},
  };
  for (const Case& c : cases) {
    ListedDate date;
    ASSERT_TRUE(ReadDateField(c.Field, date)) << c.Field;
    EXPECT_EQ(date.Year, c.Year) << c.Field;
    EXPECT_EQ(date.Month, c.Month) << c.Field;
    EXPECT_EQ(date.Day, c.Day) << c.Field;
    EXPECT_EQ(date.Hour, c.Hour) << c.Field;
    EXPECT_EQ(date.Minute, c.Minute) << c.Field;
    EXPECT_EQ(date.Second, c.Second) << c.Field;
  }
  // A field refused leaves the numbers as they were.
  ListedDate date;
  date.Year = 7;
  EXPECT_FALSE(ReadDateField("  Tue Dec 22 16:14:19 2026 ", date));
  EXPECT_FALSE(ReadDateField("  Tue Dec 22 16:14:19 202", date));
  EXPECT_FALSE(ReadDateField("  Tue Dec 32 16:14:19 2026", date));
  EXPECT_EQ(date.Year, 7);
}

// The classifier keeps the numbers of the date field it checked, for an entry and for a
// line out of the layout that ends in one.
TEST(DateField, KeptByTheClassifier) {
  const ClientLine entry = ClassifyClientLine("  q1.txt   A  2048  Tue Dec 22 16:14:19 2026");
  ASSERT_EQ(entry.Kind, ClientLineKind::Entry);
  EXPECT_TRUE(entry.Dated);
  EXPECT_EQ(entry.Date.Year, 2026);
  EXPECT_EQ(entry.Date.Month, 12);
  EXPECT_EQ(entry.Date.Second, 19);
  const ClientLine noSize = ClassifyClientLine("  q1.txt   A  x  Sat Feb  3 01:02:03 1990");
  ASSERT_EQ(noSize.Kind, ClientLineKind::NotInLayout);
  EXPECT_TRUE(noSize.Dated);
  EXPECT_EQ(noSize.Date.Month, 2);
  EXPECT_EQ(noSize.Date.Day, 3);
  const ClientLine undated = ClassifyClientLine("  q1.txt   A  2048  Tue Dec 22 16:14:19 20x6");
  EXPECT_EQ(undated.Kind, ClientLineKind::NotInLayout);
  EXPECT_FALSE(undated.Dated);
}

}  // namespace
}  // namespace unclist
