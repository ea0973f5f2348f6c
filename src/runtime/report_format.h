// The run-time error report's lead and its hand-made number formats, apart from
// termination.h so that their tests (and unclist-shares, which finds a report after a
// share's records) can reach them; report_format.cpp holds the formats. Signal-safe: they
// only store into the caller's buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace unclist {

// What the report's first line begins with: "Runtime error <code> at 0x<HEX8>".
inline constexpr std::string_view ReportLead = "Runtime error ";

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
