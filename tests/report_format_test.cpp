// The report's hand-made number formats, around every width they must hold.
#include "runtime/report_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

namespace unclist {
namespace {

TEST(FormatDecimal, DigitsWithoutPadding) {
  // Zero must still give one digit, and UINT64_MAX gives the longest text, 20 digits.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0"}, {6, "6"}, {10, "10"}, {101, "101"}, {65535, "65535"}, {UINT64_MAX, "18446744073709551615"}};
  for (const auto& [value, text] : cases) {
    char digits[DecimalDigitsMax];
    const char* const start = FormatDecimal(value, digits);
    // The text runs from the returned pointer to the end of the buffer, with no terminator read.
    // The cast gives both ends one type, as the string's iterator-range constructor requires.
    EXPECT_EQ(std::string(start, static_cast<const char*>(digits + DecimalDigitsMax)), text);
  }
}

TEST(FormatTraceLine, EightUpperCaseDigitsOfTheLow32Bits) {
  // The last address is wider than 32 bits: 0x7FFD12345678ABCD keeps only 5678ABCD.
  const std::pair<std::uintptr_t, const char*> cases[] = {{0, "  0x00000000"},
                                                          {0x401389, "  0x00401389"},
                                                          {0xABCDEF, "  0x00ABCDEF"},
                                                          {0xFFFFFFFF, "  0xFFFFFFFF"},
                                                          {0x7FFD12345678ABCDU, "  0x5678ABCD"}};
  for (const auto& [address, text] : cases) {
    char line[TraceLineLength];
    FormatTraceLine(address, line);
    // Built by length, so TraceLineLength must be exactly 12: two spaces, 0x and eight digits.
    EXPECT_EQ(std::string(line, TraceLineLength), text);
  }
}

}  // namespace
}  // namespace unclist
