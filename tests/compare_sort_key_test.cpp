// unclist-compare's sort keys in-process: a key read back gives what was written, keys
// order as their paths and line numbers do when compared byte by byte (as sort compares
// them in the C locale), and a line that is not a key is refused.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "compare/sort_key.h"

namespace unclist {
namespace {

using namespace std::string_view_literals;

struct Record {
  std::string_view Path;
  std::uint64_t Number = 1;
  std::string_view Size = "0";
};

// The key of one record, without its LF.
std::string KeyOf(const Record& record, bool ignoreCase, char side = '1') {
  std::string key;
  AppendKey(key, record.Path, side, record.Number, record.Size, ignoreCase);
  EXPECT_EQ(key.back(), '\n');
  key.pop_back();
  return key;
}

TEST(SortKey, ReadsBackWhatWasWritten) {
  struct Case {
    Record Of;
    bool IgnoreCase;
    char Side;
    std::string_view Number;
  };
  const Case cases[] = {
      {{"\\a.txt", 1, "0"}, false, '1', "1"},
      {{"\\dir\\b", 12345, "4096"}, false, '2', "12345"},
      {{"\\A\\Mixed Case.TXT", 7, "18446744073709551616"}, true, '1', "7"},  // past 64 bits
      {{"\\nul\0in\0name"sv, 3, "5"}, false, '2', "3"},
      {{"\\Nul\0In\0Name"sv, 3, "5"}, true, '1', "3"},
      {{"\\bar|in name|", 9, "1"}, true, '2', "9"},  // the bar after the size is the first
      {{"\\\x01\x02\xff", 10, "12"}, false, '1', "10"},
      {{"\\", UINT64_MAX, "0"}, false, '1', "18446744073709551615"},
      {{"", 1, ""}, false, '1', "1"},
  };
  for (const Case& c : cases) {
    const std::string line = KeyOf(c.Of, c.IgnoreCase, c.Side);
    SortKey key;
    ASSERT_TRUE(ParseKey(line, c.IgnoreCase, key)) << c.Of.Path;
    EXPECT_EQ(key.Side, c.Side) << c.Of.Path;
    EXPECT_EQ(key.Number, c.Number) << c.Of.Path;
    EXPECT_EQ(key.Size, c.Of.Size) << c.Of.Path;
    std::string plain;
    AppendPlain(plain, key.Path, !c.IgnoreCase);
    EXPECT_EQ(plain, c.Of.Path);
    std::string folded(c.Of.Path);
    for (char& b : folded) {
      b = c.IgnoreCase ? Folded(b) : b;
    }
    std::string decoded;
    AppendPlain(decoded, key.Encoded, true);
    EXPECT_EQ(decoded, folded) << c.Of.Path;
  }
}

// Keys order by path, byte by byte, then by line number; with --ignore-case by the folded
// path. "Before" is the record whose key must sort first.
TEST(SortKey, KeysOrderAsPathsThenLineNumbers) {
  struct Case {
    Record Before;
    Record After;
    bool IgnoreCase;
  };
  const Case cases[] = {
      {{"\\a"}, {"\\a\\b"}, false},                // a directory before what it holds
      {{"\\a"}, {"\\a\0"sv}, false},               // a path before itself and a NUL byte
      {{"\\a\0"sv}, {"\\a\x01"}, false},           // NUL before 0x01, though it is written 0x00 0x01
      {{"\\a\0\x02"sv}, {"\\a\x01"}, false},       // whatever follows the NUL byte
      {{"\\a\0z"sv, 9}, {"\\a\0z"sv, 10}, false},  // one path: by line number, 9 before 10
      {{"\\p", 99}, {"\\p", 100}, false},
      {{"\\p", 1}, {"\\p", UINT64_MAX}, false},
      {{"\\p", 2, "999"}, {"\\p", 10, "1"}, false},  // the size counts for nothing
      {{"\\Z"}, {"\\a"}, false},                     // as written, capitals first
      {{"\\a"}, {"\\Z"}, true},                      // folded
      {{"\\B", 1}, {"\\b", 2}, true},                // one path once folded: by line number
      {{"\\z"}, {"\\\x80"}, false},                  // bytes from 0x80 on after ASCII
      {{"\\a b"}, {"\\a\\"}, false},                 // a space before a backslash
  };
  for (const Case& c : cases) {
    const std::string before = KeyOf(c.Before, c.IgnoreCase);
    const std::string after = KeyOf(c.After, c.IgnoreCase);
    EXPECT_LT(before, after) << c.Before.Path << " | " << c.After.Path;
  }
}

TEST(SortKey, OnePathIsOneEncodedPath) {
  SortKey first;
  SortKey second;
  const std::string a = KeyOf({"\\Dir\\File", 1}, true);
  const std::string b = KeyOf({"\\dir\\FILE", 2}, true);
  ASSERT_TRUE(ParseKey(a, true, first));
  ASSERT_TRUE(ParseKey(b, true, second));
  EXPECT_EQ(first.Encoded, second.Encoded);
  EXPECT_NE(first.Path, second.Path);
  EXPECT_TRUE(SameFolded("\\\\SRV\\Data\\", "\\\\srv\\data\\"));
  EXPECT_FALSE(SameFolded("\\\\srv\\data", "\\\\srv\\dat"));
  EXPECT_FALSE(SameFolded("\xc3\x84", "\xc3\xa4"));  // only ASCII letters fold
}

TEST(SortKey, ALineThatIsNotAKeyIsRefused) {
  struct Case {
    std::string_view Line;
    bool IgnoreCase;
  };
  const Case cases[] = {
      {"", false},
      {"\\a.txt|12", false},   // no 0x00 0x00
      {"\\a\0\x01"sv, false},  // an encoded NUL, then nothing
      {"\\a\0\0"sv, false},    // no side
      {"\\a\0\0"
       "1"sv,
       false},  // no count of digits
      {"\\a\0\0"
       "10"sv,
       false},  // a count of no digits
      {"\\a\0\0"
       "1E1"sv,
       false},  // a count past 20 digits
      {"\\a\0\0"
       "139"sv,
       false},  // fewer digits than the count
      {"\\a\0\0"
       "1157"sv,
       true},  // --ignore-case: no bar before the path
  };
  for (const Case& c : cases) {
    SortKey key;
    EXPECT_FALSE(ParseKey(c.Line, c.IgnoreCase, key)) << testing::PrintToString(std::string(c.Line));
  }
}

}  // namespace
}  // namespace unclist
