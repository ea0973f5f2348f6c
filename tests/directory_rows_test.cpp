// The directory rows' own tables against plain models: the set of known directories'
// keys (growth, keys alike in their bits, erasure in a run of probes that wraps around the
// end), and the rows waiting for their headers (lookups past rows taken out, compactions
// with rows left in every place, the order left at the end).

#include "inventory/directory_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace unclist {
namespace {

struct KeyCase {
  const char* Name;
  std::uint64_t Step;  // the keys are multiples of it: alike in their low bits, or high
  std::size_t Keys;    // drawn among this many
  std::size_t Steps;
};

TEST(KeySet, AgreesWithASetOfKeys) {
  const KeyCase cases[] = {
      {"few keys, zero among them", 1, 40, 4000},
      {"low bits alike", std::uint64_t{1} << 40, 3000, 60000},
      {"high bits alike", 1, 3000, 60000},
      {"all bits but the top alike", std::uint64_t{1} << 63, 2, 200},
      {"growth from empty", 0x9E3779B97F4A7C15ULL, 200000, 400000},
  };
  for (const KeyCase& test : cases) {
    KeySet set;
    std::set<std::uint64_t> model;
    std::mt19937_64 random(7);
    for (std::size_t step = 0; step < test.Steps; ++step) {
      const std::uint64_t key = (random() % test.Keys) * test.Step;
      switch (random() % 3) {
        case 0:
        case 1:
          ASSERT_EQ(InsertKey(set, key), model.insert(key).second) << test.Name << " step " << step;
          break;
        default: EraseKey(set, key); model.erase(key);
      }
      const std::uint64_t probe = (random() % test.Keys) * test.Step;
      ASSERT_EQ(HoldsKey(set, probe), model.count(probe) == 1) << test.Name << " step " << step;
    }
    for (std::size_t key = 0; key < std::min<std::size_t>(test.Keys, 5000); ++key) {
      ASSERT_EQ(HoldsKey(set, key * test.Step), model.count(key * test.Step) == 1) << test.Name;
    }
  }
}

// An entry line of a directory, its texts kept alive by the test.
struct Entry {
  std::string Directory;
  std::string Name;
  std::string Attributes;
  std::string Size;
  std::string DateField;
  ListedDate Date;
  std::uint64_t Line = 0;

  std::string Path() const { return Directory + "\\" + Name; }
  InventoryRow Row() const {
    InventoryRow row;
    row.Kind = RowKind::Directory;
    row.Directory = Directory;
    row.Name = Name;
    row.Attributes = Attributes;
    row.Size = Size;
    row.DateField = DateField;
    row.Date = Date;
    row.Line = Line;
    return row;
  }
};

void ExpectHeld(const HeldDirectory& held, const Entry& entry) {
  EXPECT_EQ(held.Path, entry.Path());
  EXPECT_EQ(held.ParentSize, entry.Directory.size());
  EXPECT_EQ(held.Attributes, entry.Attributes);
  EXPECT_EQ(held.Size, entry.Size);
  EXPECT_EQ(held.DateField, entry.DateField);
  EXPECT_EQ(held.Date.Year, entry.Date.Year);
  EXPECT_EQ(held.Date.Day, entry.Date.Day);
  EXPECT_EQ(held.Date.Second, entry.Date.Second);
  EXPECT_EQ(held.Line, entry.Line);
  EXPECT_FALSE(held.FromHeader);
  EXPECT_TRUE(held.Error.empty());
}

// Date fields as a client writes them (kept as their day's name and the date) and fields
// that differ from that in one byte (kept as listed).
struct DateCase {
  const char* Field;
  ListedDate Date;
};
const DateCase DateCases[] = {
    {"", {}},
    {"xxxxxxxxxxxxxxxxxxxxxxxxxx", {}},
    {"  Wed Aug  5 09:03:07 2024", {2024, 8, 5, 9, 3, 7}},
    {"  Sun Dec 31 23:59:60 9999", {9999, 12, 31, 23, 59, 60}},
    {"  Mon Jan 10 00:00:00 0999", {999, 1, 10, 0, 0, 0}},
    {"  Wed Aug 05 09:03:07 2024", {2024, 8, 5, 9, 3, 7}},
    {"  Wed Aug  5 09:03:07 2025", {2024, 8, 5, 9, 3, 7}},
    {"  Xyz Aug  5 09:03:07 2024", {2024, 8, 5, 9, 3, 7}},
    {" Wed Aug  5 09:03:07 2024 ", {2024, 8, 5, 9, 3, 7}},
};

// Sections of a few entries each, under parents of every length, some names longer than
// a block; headers taken in an order of their own, some never.
TEST(WaitingRows, AgreeWithAMapOfPaths) {
  WaitingRows waiting;
  std::map<std::string, Entry> model;
  std::mt19937_64 random(11);
  std::uint64_t line = 0;
  std::vector<std::string> paths;
  HeldDirectory held;
  for (int section = 0; section < 6000; ++section) {
    const std::string directory = "\\top\\" + std::string(random() % 200, 'd') + std::to_string(section);
    const std::size_t entries = random() % 6;
    for (std::size_t i = 0; i < entries; ++i) {
      Entry entry;
      entry.Directory = directory;
      entry.Name = random() % 1000 == 0 ? std::string(70000, 'n') : "name " + std::to_string(i) + "  ";
      entry.Attributes = i % 2 == 0 ? "D" : "";
      entry.Size = std::string(random() % 3, '0');
      const DateCase& date = DateCases[random() % std::size(DateCases)];
      entry.DateField = date.Field;
      entry.Date = date.Date;
      entry.Line = ++line;
      HoldWaiting(waiting, entry.Row(), entry.Path());
      paths.push_back(entry.Path());
      model.emplace(entry.Path(), entry);
    }
    // Take out a few held rows, as their headers come, mostly the oldest: fewer than come
    // at first, so that thousands are held, then more.
    for (std::size_t take = random() % (section < 3000 ? 4 : 8); take > 0 && !paths.empty(); --take) {
      const std::size_t at = random() % 4 == 0 ? random() % paths.size() : 0;
      const std::string path = paths[at];
      paths.erase(paths.begin() + static_cast<std::ptrdiff_t>(at));
      const std::int64_t number = FindWaiting(waiting, path);
      ASSERT_GE(number, 0) << path;
      TakeWaiting(waiting, static_cast<std::size_t>(number), held);
      ExpectHeld(held, model.at(path));
      model.erase(path);
      ASSERT_EQ(FindWaiting(waiting, path), -1) << path;
    }
    ASSERT_EQ(FindWaiting(waiting, directory + "\\name 0"), -1);  // trailing spaces differ
    ASSERT_EQ(waiting.Held, model.size());
  }
  // What is left, in the order of its lines.
  std::vector<std::uint64_t> lines;
  for (std::size_t number = 0; number < waiting.Rows.size(); ++number) {
    if (waiting.Rows[number].Offset == GoneRow) {
      continue;
    }
    WaitingAt(waiting, number, held);
    ASSERT_EQ(model.count(held.Path), 1U) << held.Path;
    ExpectHeld(held, model.at(held.Path));
    EXPECT_EQ(FindWaiting(waiting, held.Path), static_cast<std::int64_t>(number));
    lines.push_back(held.Line);
  }
  EXPECT_EQ(lines.size(), model.size());
  EXPECT_LT(waiting.Rows.size(), line / 2) << "no compaction";
  EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));
}

}  // namespace
}  // namespace unclist
