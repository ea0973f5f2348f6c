/*
 * Splits records, sums their decimal sizes and reads lines through one growing buffer. AddSize
 * keeps a running sum in the 128-bit Low and spills it into the digit string High, so a total is
 * read from both parts together, as TotalText does. StartReading must come before NextLine, whose
 * lines are views into the reader's buffer.
 */
#include "records/records.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command/command.h"

namespace unclist {
namespace {

constexpr std::size_t ReadBlockBytes = std::size_t{1} << 20;

// Two numbers in decimal digits, added as digits.
std::string AddDecimal(std::string_view a, std::string_view b) {
  // Adds from the last digit back and reverses the result at the end: 95 + 7 gives 2, then 0, then
  // the carry 1, and 201 becomes 102. An empty operand counts as zero, so High can start empty.
  std::string out;
  out.reserve(std::max(a.size(), b.size()) + 1);
  std::size_t i = a.size();
  std::size_t j = b.size();
  int carry = 0;
  while (i > 0 || j > 0 || carry != 0) {
    int digit = carry;
    if (i > 0) {
      digit += a[--i] - FirstDigit;
    }
    if (j > 0) {
      digit += b[--j] - FirstDigit;
    }
    carry = digit >= 10 ? 1 : 0;
    out.push_back(static_cast<char>(FirstDigit + digit - 10 * carry));
  }
  std::reverse(out.begin(), out.end());
  const std::string_view kept = WithoutLeadingZeros(out);
  return std::string(kept);
}

int CompareDecimal(std::string_view a, std::string_view b) noexcept {
  a = WithoutLeadingZeros(a);
  b = WithoutLeadingZeros(b);
  // Without leading zeros the longer number is the larger, so 9 is below 10; at equal length, byte
  // order is numeric order.
  if (a.size() != b.size()) {
    return a.size() < b.size() ? -1 : 1;
  }
  const int order = a.compare(b);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

constexpr Uint128 HalfOfUint128 = Uint128{1} << 127;

}  // namespace

bool SplitRecord(std::string_view line, std::string_view& path, std::string_view& size) noexcept {
  const std::size_t bar = line.rfind('|');
  // An empty size is refused here because all_of is true for an empty range. For a|b|12 the path
  // is a|b and the size 12; on false, path and size keep their values.
  if (bar == std::string_view::npos || bar + 1 == line.size()) {
    return false;
  }
  const std::string_view digits = line.substr(bar + 1);
  if (!std::all_of(digits.begin(), digits.end(), IsDecimalDigit)) {
    return false;
  }
  path = line.substr(0, bar);
  size = digits;
  return true;
}

std::string_view WithoutLeadingZeros(std::string_view digits) noexcept {
  const std::size_t first = digits.find_first_not_of(FirstDigit);
  if (first == std::string_view::npos) {
    return "0";
  }
  return digits.substr(first);
}

bool SameSize(std::string_view a, std::string_view b) noexcept {
  return a == b || WithoutLeadingZeros(a) == WithoutLeadingZeros(b);
}

void AddSize(ExactTotal& total, std::string_view digits) {
  std::uint64_t value = 0;
  if (ReadDecimal(digits, value) == DecimalRead::Fits) {
    total.Low += value;
    // Low starts below 2^127 and value is below 2^64, so the addition cannot overflow 128 bits.
    // Spilling at 2^127 restores that bound for the next size.
    if (total.Low >= HalfOfUint128) {
      total.High = AddDecimal(total.High, WideDecimal(total.Low));
      total.Low = 0;
    }
    return;
  }
  total.High = AddDecimal(total.High, WithoutLeadingZeros(digits));
}

std::string TotalText(const ExactTotal& total) {
  if (total.High.empty()) {
    return WideDecimal(total.Low);
  }
  return AddDecimal(total.High, WideDecimal(total.Low));
}

int CompareTotals(const ExactTotal& a, const ExactTotal& b) {
  if (a.High.empty() && b.High.empty()) {
    return a.Low < b.Low ? -1 : (a.Low > b.Low ? 1 : 0);
  }
  // The same sum may be divided differently between Low and High, so the totals are compared as
  // whole numbers, not part by part.
  return CompareDecimal(TotalText(a), TotalText(b));
}

std::string HumanSize(const ExactTotal& total) {
  static constexpr char Units[] = "KMGTPEZY";
  constexpr int LastPower = 8;
  std::string text = TotalText(total);
  // A number of at most 38 digits is below 10^38 and fits in 128 bits (up to about 3.4 * 10^38),
  // so n below is exact.
  if (text.size() > 38) {
    // Beyond 10^38 bytes: a count of Y, rounded up, from a long double.
    const long double yotta = std::ceil(std::strtold(text.c_str(), nullptr) / std::pow(1024.0L, 8));
    char shown[64];
    (void)std::snprintf(shown, sizeof shown, "%.0LfY", yotta);
    return shown;
  }
  Uint128 n = 0;
  for (const char c : text) {
    n = n * 10 + static_cast<Uint128>(c - FirstDigit);
  }
  if (n < 1024) {
    return text;
  }
  int power = 0;
  Uint128 scale = 1;
  while (power < LastPower && n / scale >= 1024) {
    scale *= 1024;
    ++power;
  }
  if (n < 10 * scale) {
    // One decimal, rounded up: the tenths.
    const Uint128 tenths = (n * 10 + scale - 1) / scale;
    // 1536 gives (15360 + 1023) / 1024 = 15 tenths, 1.5K. Rounding up can reach 100 tenths, as
    // 10200 does, which is written 10K.
    if (tenths < 100) {
      std::string out = WideDecimal(tenths / 10);
      out.push_back('.');
      out.append(WideDecimal(tenths % 10));
      out.push_back(Units[power - 1]);
      return out;
    }
    return std::string("10") + Units[power - 1];
  }
  Uint128 whole = (n + scale - 1) / scale;
  // 1048575 rounds up to 1024K, which is written 1.0M; Y has no larger unit, so its count just
  // grows.
  if (whole >= 1024 && power < LastPower) {
    ++power;
    return std::string("1.0") + Units[power - 1];
  }
  return WideDecimal(whole) + Units[power - 1];
}

void StartReading(RecordReader& reader, int descriptor) {
  reader.Descriptor = descriptor;
  reader.Buffer = std::make_unique_for_overwrite<char[]>(ReadBlockBytes);
  reader.Capacity = ReadBlockBytes;
  reader.Begin = reader.End = reader.Scanned = 0;
  reader.AtEnd = false;
  reader.Error = 0;
}

bool NextLine(RecordReader& reader, std::string_view& line) {
  for (;;) {
    char* const data = reader.Buffer.get();
    if (reader.Scanned < reader.End) {
      const void* const found = std::memchr(data + reader.Scanned, '\n', reader.End - reader.Scanned);
      if (found != nullptr) {
        const auto at = static_cast<std::size_t>(static_cast<const char*>(found) - data);
        // The view points into Buffer, where a later call may move or replace the bytes: use or
        // copy the line before then.
        line = std::string_view(data + reader.Begin, at - reader.Begin);
        reader.Begin = reader.Scanned = at + 1;
        return true;
      }
      // Bytes already searched for LF are not searched again after the next read, so a long line
      // is scanned once.
      reader.Scanned = reader.End;
    }
    if (reader.AtEnd) {
      if (reader.Begin < reader.End) {
        line = std::string_view(data + reader.Begin, reader.End - reader.Begin);
        reader.Begin = reader.Scanned = reader.End;
        return true;
      }
      return false;
    }
    // Keep the part line at the front, and make room for a block behind it.
    if (reader.Begin > 0) {
      std::memmove(data, data + reader.Begin, reader.End - reader.Begin);
      reader.End -= reader.Begin;
      reader.Scanned -= reader.Begin;
      reader.Begin = 0;
    }
    // Room is short here when the part line itself is long; doubling lets the line go on growing.
    if (reader.Capacity - reader.End < ReadBlockBytes / 2) {
      std::unique_ptr<char[]> larger = std::make_unique_for_overwrite<char[]>(reader.Capacity * 2);
      std::memcpy(larger.get(), data, reader.End);
      reader.Buffer = std::move(larger);
      reader.Capacity *= 2;
    }
    const ssize_t got =
        ::read(reader.Descriptor, reader.Buffer.get() + reader.End, reader.Capacity - reader.End);
    if (got > 0) {
      reader.End += static_cast<std::size_t>(got);
    } else if (got == 0) {
      reader.AtEnd = true;
    } else if (errno != EINTR) {
      // An interrupted read is tried again; another error ends the call, and an unfinished line in
      // the buffer is not returned.
      reader.Error = errno;
      return false;
    }
  }
}

}  // namespace unclist
