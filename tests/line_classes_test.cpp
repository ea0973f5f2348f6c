/*
 * Checks ClassifyLine against a table of lines at the edges of each class; every row runs as a
 * test of its own, so one wrong answer does not hide the others.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "grammar/line_class.h"

namespace unclist {
namespace {

struct ClassCase {
  // A string with its own length, since a line may hold a NUL: the last row is two bytes, where a
  // bare literal would stop after the backslash and be an EntryLine.
  std::string Line;
  LineClass Expected;
};

// Lines hold backslashes, tabs and NULs: show them escaped.
void PrintTo(const ClassCase& c, std::ostream* os) { *os << testing::PrintToString(c.Line); }

class ClassifyLineTest : public testing::TestWithParam<ClassCase> {};

// Order matters where prefixes overlap: "\\srv\data" also fits a directory header, so the share
// header must be tried first.
TEST_P(ClassifyLineTest, FirstMatchingTestDecides) {
  EXPECT_EQ(ClassifyLine(GetParam().Line), GetParam().Expected) << '"' << GetParam().Line << '"';
}

// Each class needs at least one byte beyond its prefix.
const ClassCase ClassCases[] = {
    {"", LineClass::EntryLine},
    {"\\", LineClass::EntryLine},
    {"\\\\", LineClass::DirectoryHeader},
    {"\\\\\\", LineClass::ShareHeader},
    {"\\\\srv\\data", LineClass::ShareHeader},
    {"\\reports", LineClass::DirectoryHeader},
    {"\\x\\\\y", LineClass::DirectoryHeader},
    {"  . ", LineClass::EntryLine},
    {"  . x", LineClass::DotEntry},
    {"  .          D  0  Tue Dec 22 13:04:17 2026", LineClass::DotEntry},
    {"  .. ", LineClass::EntryLine},
    {"  .. x", LineClass::DotEntry},
    {"  ..         D  0  Tue Dec 22 13:04:17 2026", LineClass::DotEntry},
    {"  .hidden    A  0  Tue Dec 22 13:04:17 2026", LineClass::EntryLine},
    {"  ..x  A  0", LineClass::EntryLine},
    {"  ... A  0", LineClass::EntryLine},
    {"  .\tA", LineClass::EntryLine},
    {"\t\\\\srv", LineClass::EntryLine},
    {" \\srv", LineClass::EntryLine},
    {std::string("\\\0", 2), LineClass::DirectoryHeader},
};

// Tests are numbered by row from 0, so a row put in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Lines, ClassifyLineTest, testing::ValuesIn(ClassCases));

}  // namespace
}  // namespace unclist
