// The bytes with a meaning to the filter, named once for the reader, the writers, the
// line classes and the entry line parser, their SSE2 code included. Any other byte is
// just text.
#pragma once

namespace unclist {

inline constexpr char LineFeed = '\n';
inline constexpr char CarriageReturn = '\r';
inline constexpr char Backslash = '\\';     // begins a header line, and joins a record's path
inline constexpr char Bar = '|';            // between a record's path and its size
inline constexpr char Space = ' ';          // the only byte the parser takes for a space
inline constexpr char FullStop = '.';       // the dot entries
inline constexpr char DirectoryMark = 'D';  // in an attribute word: a directory
inline constexpr char FirstDigit = '0';
inline constexpr char LastDigit = '9';

// A decimal digit, whatever the locale: the one test of it in every program.
constexpr bool IsDecimalDigit(char c) noexcept { return c >= FirstDigit && c <= LastDigit; }

}  // namespace unclist
