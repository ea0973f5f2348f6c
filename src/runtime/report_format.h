// The hand-made number formats of the run-time error report, apart from termination.h
// so that their tests can reach them; report_format.cpp holds them. Signal-safe: they
// only store into the caller's buffers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace unclist {

// "  0x" + 8 upper-case hex digits of the low 32 bits of address: the form of a trace line.
inline constexpr std::size_t TraceLineLength = 12;
inline constexpr std::size_t Hex8Length = 8;
inline constexpr std::size_t TracePrefixLength = TraceLineLength - Hex8Length;  // "  0x"
void FormatTraceLine(std::uintptr_t address, char (&line)[TraceLineLength]) noexcept;

// Decimal digits of value, without sign or padding, at the end of digits; returns where
// they start.
inline constexpr std::size_t DecimalDigitsMax = 20;
char* FormatDecimal(std::uint64_t value, char (&digits)[DecimalDigitsMax]) noexcept;

}  // namespace unclist
