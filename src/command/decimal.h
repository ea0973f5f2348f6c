// Decimal numbers, written and read once for every command.
//
// Written: the digits of a number, no sign, no padding, no leading zero (0 is "0").
// Read: one or more ASCII digits and nothing else; leading zeros count for nothing. The
// overflow rule: a number above the bound the caller gives (UINT64_MAX unless it says
// less) is not read as a smaller one: ReadDecimal says TooLarge and leaves the bound in
// value, so a caller that clamps takes value as it is, and one that refuses says so.
//
//   Decimal(1234)                     "1234" (a std::string); WideDecimal for 128 bits
//   DecimalDigits digits(1234);       no allocation: digits.View()
//   ReadDecimal("007", value)         Fits, value 7
//   ReadDecimal("1x", value)          NotANumber
//   ReadDecimal("99", value, 10)      TooLarge, value 10
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/bytes.h"

namespace unclist {

// The digits of a 64-bit number, held without allocating.
struct DecimalDigits {
  static constexpr std::size_t Most = 20;  // UINT64_MAX has 20 digits
  char Bytes[Most];
  std::size_t Length = 0;
  explicit DecimalDigits(std::uint64_t value) noexcept : Bytes{} {
    Length = static_cast<std::size_t>(std::to_chars(Bytes, Bytes + Most, value).ptr - Bytes);
  }
  std::string_view View() const noexcept { return {Bytes, Length}; }
};

inline std::string Decimal(std::uint64_t value) { return std::string(DecimalDigits(value).View()); }

inline void AppendDecimal(std::string& to, std::uint64_t value) { to.append(DecimalDigits(value).View()); }

// The digits of a 128-bit number (an exact sum of sizes).
__extension__ typedef unsigned __int128 WideUnsigned;
inline std::string WideDecimal(WideUnsigned n) {
  char digits[40];
  std::size_t at = sizeof digits;
  do {
    digits[--at] = static_cast<char>(FirstDigit + static_cast<int>(n % 10));
    n /= 10;
  } while (n != 0);
  return {digits + at, sizeof digits - at};
}

enum class DecimalRead { Fits, TooLarge, NotANumber };

// text as a number of at most most; see the overflow rule above. value is 0 for
// NotANumber.
constexpr DecimalRead ReadDecimal(std::string_view text, std::uint64_t& value,
                                  std::uint64_t most = UINT64_MAX) noexcept {
  value = 0;
  if (text.empty()) {
    return DecimalRead::NotANumber;
  }
  bool tooLarge = false;
  for (const char c : text) {
    if (!IsDecimalDigit(c)) {
      value = 0;
      return DecimalRead::NotANumber;
    }
    const auto digit = static_cast<std::uint64_t>(c - FirstDigit);
    if (!tooLarge && (digit > most || value > (most - digit) / 10)) {
      tooLarge = true;
    }
    if (!tooLarge) {
      value = value * 10 + digit;
    }
  }
  if (tooLarge) {
    value = most;
    return DecimalRead::TooLarge;
  }
  return DecimalRead::Fits;
}

}  // namespace unclist
