// Line classes: the four kinds of line a listing holds, told apart by their first bytes.
//
// A listing is share headers, directory headers, the directories' own "." and ".."
// entries and entry lines; ClassifyLine is the one rule that tells them apart, which the
// filter's loop runs on every line and the front end's classifier builds on.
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

}  // namespace unclist
