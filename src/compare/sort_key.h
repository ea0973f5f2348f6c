// The sort key of one record, as unclist-compare hands it to sort and reads it back.
//
// A key is the path, with every byte 0x00 written as 0x00 0x01, then 0x00 0x00, the side
// ('1' for OLD, '2' for NEW), the line number (its count of digits as one character, then
// the digits, so that keys order by number) and the size, and an LF; with --ignore-case
// the key holds the folded path (ASCII letters in lower case) and the path as written
// follows the size after a bar. No byte of a path sorts below 0x00 0x00 and no encoded
// path holds that pair, so keys sort by path as the paths themselves do (byte by byte, as
// sort sorts in the C locale), and the lines of one path stand together, in line order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace unclist {

// c with an ASCII capital letter in lower case.
inline char Folded(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether a and b are the same once folded.
bool SameFolded(std::string_view a, std::string_view b) noexcept;

// Appends the key of one record, and its LF.
void AppendKey(std::string& keys, std::string_view path, char side, std::uint64_t number,
               std::string_view size, bool ignoreCase);

// One sorted key, taken apart; its views are into the line.
struct SortKey {
  std::string_view Encoded;  // the path as sorted, up to the 0x00 0x00
  char Side = '1';
  std::string_view Number;  // the line number's digits
  std::string_view Size;
  std::string_view Path;  // as the record holds it (still encoded without --ignore-case)
};

// Takes a key apart, its LF gone; false when line is not a key.
bool ParseKey(std::string_view line, bool ignoreCase, SortKey& key) noexcept;

// Appends a key's Path as the record held it: decoded when encoded (without --ignore-case).
void AppendPlain(std::string& out, std::string_view path, bool encoded);

}  // namespace unclist
