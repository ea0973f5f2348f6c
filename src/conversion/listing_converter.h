// Listing converter: the program's main loop.
//
// Reads the listing line by line, keeps the last share header and the last directory
// header, and writes one record per file entry, "<share><directory>\<name>|<size>",
// before it reads the next line. Every stream operation is followed by IoCheck, so a
// failed read or write never comes back here.
#pragma once

namespace unclist {

// Converts standard input to its end, then returns.
void ListingConverter();

}  // namespace unclist
