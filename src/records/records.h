// What the commands that read records share: a record's split into its path and its size,
// sizes summed exactly, a figure for people, and reading lines from a descriptor.
//
// A record is a line PATH|SIZE as unclist writes it: the size is the digits after the
// line's last bar, so the path may hold bars (and any byte but LF). Sizes are digits of
// any length; they are summed exactly whatever their number and length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "command/decimal.h"

namespace unclist {

using Uint128 = WideUnsigned;

// Splits a record at its last bar: false when the line has no bar, or anything but one or
// more ASCII digits after it (an empty size, a sign, a space, a CR).
bool SplitRecord(std::string_view line, std::string_view& path, std::string_view& size) noexcept;

// Digits without their leading zeros; "0" for zero.
std::string_view WithoutLeadingZeros(std::string_view digits) noexcept;

// Whether two sizes in digits name the same number (007 is 7).
bool SameSize(std::string_view a, std::string_view b) noexcept;

// A sum of sizes, exact: a 128-bit count, and the decimal digits of what did not fit.
struct ExactTotal {
  Uint128 Low = 0;
  std::string High;  // decimal digits, added to Low; empty for none
};

void AddSize(ExactTotal& total, std::string_view digits);
std::string TotalText(const ExactTotal& total);
// -1, 0 or 1 as a is less than, equal to or greater than b.
int CompareTotals(const ExactTotal& a, const ExactTotal& b);

// n as du -h and numfmt --to=iec write it: below 1024 the number itself, then powers of
// 1024 with the unit K, M, G, T, P, E, Z, Y right after the figure, rounded up, one
// decimal below 10 (1.5K, 10K, 1023K, 1.0M).
std::string HumanSize(const ExactTotal& total);

// Records read from a descriptor as lines, in large blocks; a last line without LF counts.
// (Named apart from the filter's LineReader in runtime/, which a command may include too.)
struct RecordReader {
  int Descriptor = -1;
  // Capacity bytes, not filled in advance: a short input touches a page or two of them.
  std::unique_ptr<char[]> Buffer;
  std::size_t Capacity = 0;
  std::size_t Begin = 0;    // the next line starts here
  std::size_t End = 0;      // bytes read up to here
  std::size_t Scanned = 0;  // no LF in [Begin, Scanned)
  bool AtEnd = false;
  int Error = 0;  // errno of a failed read
};

void StartReading(RecordReader& reader, int descriptor);
// The next line without its LF; false at the end of the input or on a failed read (then
// Error is set).
bool NextLine(RecordReader& reader, std::string_view& line);

}  // namespace unclist
