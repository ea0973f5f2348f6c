// Listing converter: the program's main loop, the line classes and the path context.
//
// Reads the listing line by line, keeps the last share header and the last directory
// header, and writes one record per file entry, "<share><directory>\<name>|<size>",
// before it reads the next line. Every stream operation is followed by IoCheck, so a
// failed read or write never comes back here.
#pragma once

#include <cstddef>
#include <string_view>

#include "runtime/bytes.h"

namespace unclist {

enum class LineClass { ShareHeader, DirectoryHeader, DotEntry, EntryLine };

// The class of a line by the first test that holds: two backslashes and at least one
// byte more; one backslash and at least one byte more; "  .. " or "  . " and at least one
// byte more; anything else, the empty line included, is an entry line.
// A line of five bytes or more, every entry line with a name among them, is told by two
// bytes at most: its first (a backslash begins a header) and its third (an entry line's
// begins its name, which is seldom a full stop); shorter lines are tested apart. Inline,
// as the loop runs it for every line.
inline LineClass ClassifyLine(std::string_view line) noexcept {
  const std::size_t length = line.size();
  if (length > 4) {
    if (line[0] == Backslash) {
      return line[1] == Backslash ? LineClass::ShareHeader : LineClass::DirectoryHeader;
    }
    if (line[2] == FullStop && line[0] == Space && line[1] == Space) {
      if (line[3] == FullStop && line[4] == Space && length > 5) {
        return LineClass::DotEntry;  // "  .. "
      }
      if (line[3] == Space) {
        return LineClass::DotEntry;  // "  . "
      }
    }
    return LineClass::EntryLine;
  }
  if (length > 1 && line[0] == Backslash) {
    return length > 2 && line[1] == Backslash ? LineClass::ShareHeader : LineClass::DirectoryHeader;
  }
  return LineClass::EntryLine;
}

// Converts standard input to its end, then returns.
void ListingConverter();

}  // namespace unclist
