// Everything in this file may run in a signal handler, after a fault: the formatters only
// store into the caller's buffers.
#include "runtime/report_format.h"

namespace unclist {
namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";
// Hex8: the low 32 bits of address as 8 upper-case hex digits.
void FormatHex8(std::uintptr_t address, char* digits) noexcept {
  for (std::size_t i = Hex8Length; i > 0; --i) {
    digits[i - 1] = HexDigits[address & 0xFU];
    address >>= 4U;
  }
}

}  // namespace

void FormatTraceLine(std::uintptr_t address, char (&line)[TraceLineLength]) noexcept {
  line[0] = ' ';
  line[1] = ' ';
  line[2] = '0';
  line[3] = 'x';
  FormatHex8(address, line + TracePrefixLength);
}

char* FormatDecimal(std::uint64_t value, char (&digits)[DecimalDigitsMax]) noexcept {
  char* start = digits + DecimalDigitsMax;
  do {
    *--start = static_cast<char>('0' + value % 10U);
    value /= 10U;
  } while (value != 0);
  return start;
}

}  // namespace unclist
