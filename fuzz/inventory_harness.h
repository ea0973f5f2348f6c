// Runs the inventory's three writers, in this process, over one client output, and holds
// each output against what the documentation promises of it: CSV that parses (RFC 4180)
// to its header and one row per row handed to the writer, each with the row's path and
// kind; an ncdu export that the JSON grammar and ncdu's rules accept, with one item per
// node of the tree; a database that passes PRAGMA integrity_check and holds no more rows
// than were added.
//
// The lines are read as unclist-inventory reads them: the front end's splitter and check,
// the share root \\srv\share given, the path context set by the headers, and the lines
// the check refuses or leaves out filed nowhere; the check's messages go to standard
// error, as the command's do. The CSV and the export are written to memory
// files, the database to a file in a scratch directory made once and emptied after each
// run.
#pragma once

#include <string>
#include <string_view>

namespace unclist::harness {

// Empty when every output holds what it promises; otherwise what did not, first.
std::string InventoryFaults(std::string_view listing);

}  // namespace unclist::harness
