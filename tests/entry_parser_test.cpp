#include "grammar/entry_parser.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace unclist {
namespace {

// An entry line around the given entry text: the 2-byte leading field and a 26-byte
// trailing field as a listing prints them.
std::string EntryLine(const std::string& entryText) {
  return "  " + entryText + "  Tue Dec 22 13:04:17 2026";
}

struct ParseCase {
  const char* Label;
  std::string Line;
  std::string Name;
  std::string Attributes;
  std::string Size;
  bool IsDirectory;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.Label; }

class ParseEntryLineTest : public testing::TestWithParam<ParseCase> {};

void ExpectSplit(const ParsedEntry& entry, const ParseCase& c) {
  EXPECT_FALSE(entry.HasNoEntryText);
  EXPECT_EQ(entry.EntryName, c.Name);
  EXPECT_EQ(entry.AttributeText, c.Attributes);
  EXPECT_EQ(entry.SizeText, c.Size);
  EXPECT_EQ(entry.IsDirectory, c.IsDirectory);
}

// The entry text of a case's line, [first, last).
const char* EntryTextStart(const ParseCase& c) { return c.Line.data() + LeadingFieldWidth; }
const char* EntryTextEnd(const ParseCase& c) { return c.Line.data() + c.Line.size() - TrailingFieldWidth; }

// Each case gives the same split by every path: the parser as the loop calls it, the
// byte-by-byte scans alone, and the window of the last 16 bytes wherever it takes the line.
TEST_P(ParseEntryLineTest, SplitsEntryTextByEveryScan) {
  const ParseCase& c = GetParam();
  {
    SCOPED_TRACE("ParseEntryLine");
    ExpectSplit(ParseEntryLine(c.Line), c);
  }
  {
    SCOPED_TRACE("ScanFromTheRight, byte by byte");
    ExpectSplit(ScanFromTheRight(EntryTextStart(c), EntryTextEnd(c)), c);
  }
#if defined(__SSE2__)
  ParsedEntry windowed;
  if (static_cast<std::size_t>(EntryTextEnd(c) - EntryTextStart(c)) >= ParseWindow &&
      ScanWindow(EntryTextStart(c), EntryTextEnd(c), windowed)) {
    SCOPED_TRACE("ScanWindow");
    ExpectSplit(windowed, c);
  }
#endif
}

const ParseCase ParseCases[] = {
    {"Plain", EntryLine("q1.txt    A     2048"), "q1.txt", "A", "2048", false},
    {"DirectoryMarkAlone", EntryLine("reports    D        0"), "reports", "D", "0", true},
    {"DirectoryMarkFirst", EntryLine("System    DH        0"), "System", "DH", "0", true},
    {"DirectoryMarkLast", EntryLine("x    HD        0"), "x", "HD", "0", true},
    {"DirectoryMarkInside", EntryLine("x    ADH        0"), "x", "ADH", "0", true},
    {"LowerCaseDIsNoMark", EntryLine("x    ad        5"), "x", "ad", "5", false},
    {"CapitalDInNameIsNoMark", EntryLine("file D.txt    A        0"), "file D.txt", "A", "0", false},
    {"NoSize", EntryLine("x    A     12k"), "x    A", "12k", "", false},
    {"LeadingZerosKept", EntryLine("x    A  000120"), "x", "A", "000120", false},
    {"SpacesInsideName", EntryLine("name with  spaces.doc    A   0"), "name with  spaces.doc", "A", "0",
     false},
    {"SpacesBeforeName", EntryLine("   lead    A   7"), "   lead", "A", "7", false},
    {"NoAttributeWordTakesLastNameWord", EntryLine("two words        42"), "two", "words", "42", false},
    {"NoAttributeWordOneWordName", EntryLine("single        42"), "", "single", "42", false},
    {"NoAttributeWordWithD", EntryLine("Data        42"), "", "Data", "42", true},
    {"LongGapsPassedWhole", EntryLine("n m" + std::string(20, ' ') + "AH" + std::string(13, ' ') + "5"),
     "n m", "AH", "5", false},
    {"LongGapReachesTheStart", EntryLine(std::string(17, ' ') + "A" + std::string(9, ' ') + "1"), "", "A",
     "1", false},
    // The gap runs on before the window for a step of 16 and ends in the text's first 16
    // bytes, which the last step takes whole.
    {"LongGapEndsNearTheStart", EntryLine("ab" + std::string(30, ' ') + "A" + std::string(5, ' ') + "7"),
     "ab", "A", "7", false},
    {"OneWordOnly", EntryLine("word"), "", "word", "", false},
    {"DigitsOnly", EntryLine("123456"), "", "", "123456", false},
    {"SpacesOnly", EntryLine("      "), "", "", "", false},
    {"AttributeDirectlyBeforeSize", EntryLine("x    A2048"), "x", "A", "2048", false},
    {"DigitsInNameAndAttributeStayThere", EntryLine("v2 file    A1    9"), "v2 file", "A1", "9", false},
    // A trailing field one byte wider leaves its first byte, a space, in the entry text:
    // the size digits become the attribute word.
    {"WiderTrailingField", "  x    A   2048   Tue Dec 22 13:04:17 2026", "x    A", "2048", "", false},
    // One byte narrower takes the last size digit along.
    {"NarrowerTrailingField", "  x    A   2048 Tue Dec 22 13:04:17 2026", "x", "A", "204", false},
    {"TabIsNoSpace", EntryLine("word\tA\t77"), "", "word\tA\t", "77", false},
    {"TwentyNineBytes", std::string("ab") + "c" + std::string(26, 'z'), "", "c", "", false},
    {"NulAndHighBytesAreNonSpace", EntryLine(std::string("n\0\xC3\xA9", 4) + "  A  1"),
     std::string("n\0\xC3\xA9", 4), "A", "1", false},
};

INSTANTIATE_TEST_SUITE_P(Lines, ParseEntryLineTest, testing::ValuesIn(ParseCases),
                         [](const testing::TestParamInfo<ParseCase>& param) { return param.param.Label; });

#if defined(__SSE2__)
// The window takes the common layout, so that the cases above reach it.
TEST(ParseEntryLine, WindowTakesTheCommonLayout) {
  const ParseCase& plain = ParseCases[0];
  ParsedEntry windowed;
  EXPECT_TRUE(ScanWindow(EntryTextStart(plain), EntryTextEnd(plain), windowed)) << plain.Label;
}
#endif

TEST(ParseEntryLine, LinesOfTwentyEightBytesOrFewerAreBlank) {
  for (const std::string& line :
       {std::string(), std::string("\\"), std::string("  . "), std::string("  .. "), std::string(28, 'x')}) {
    const ParsedEntry entry = ParseEntryLine(line);
    EXPECT_TRUE(entry.HasNoEntryText) << '"' << line << '"';
    EXPECT_FALSE(entry.IsDirectory);
    EXPECT_TRUE(entry.EntryName.empty() && entry.AttributeText.empty() && entry.SizeText.empty());
  }
}

TEST(ParseEntryLine, ResultViewsTheLineItself) {
  const std::string line = EntryLine("q1.txt    A     2048");
  const ParsedEntry entry = ParseEntryLine(line);
  EXPECT_EQ(entry.EntryName.data(), line.data() + 2);
  EXPECT_EQ(entry.SizeText.data() + entry.SizeText.size(), line.data() + line.size() - 26);
}

}  // namespace
}  // namespace unclist
