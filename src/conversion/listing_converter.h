// Listing converter: the program's main loop, the line classes and the path context.
//
// Reads the listing line by line, keeps the last share header and the last directory
// header, and writes one record per file entry, "<share><directory>\<name>|<size>",
// before it reads the next line. Every stream operation is followed by IoCheck, so a
// failed read or write never comes back here.
#pragma once

#include <string_view>

namespace unclist {

enum class LineClass { ShareHeader, DirectoryHeader, DotEntry, EntryLine };

// The class of a line by the first test that holds: two backslashes and at least one
// byte more; one backslash and at least one byte more; "  .. " or "  . " and at least one
// byte more; anything else, the empty line included, is an entry line.
LineClass ClassifyLine(std::string_view line) noexcept;

// Converts standard input to its end, then returns.
void ListingConverter();

}  // namespace unclist
