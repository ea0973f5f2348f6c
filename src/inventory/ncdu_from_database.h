// --ncdu --from DB [ROOT-PREFIX]: an ncdu export made from the table entries of an
// inventory database, not from a listing: of one share (\\SERVER\SHARE), of one server's
// shares (\\SERVER) or of every share the database holds, the server and the share
// compared as share roots compare (equal but for the case of ASCII letters).
//
// The export's root is the share root for one share, \\SERVER for a server (its shares
// as directories under it), and "\\" for the whole database (its servers, then their
// shares, as directories under it), each in the order of their names, a server named as
// its first share names it. The tree is the export's space tree (space_tree.h), so that
// memory grows as in an export of a listing, and a row is left out (named, the first
// LinesNamed) where a listing's would be: a row of no kind (a line not in the layout) or
// of a name ncdu cannot read. A file's mtime is its modified_utc, or for a row without
// one (a table of an earlier version, or rows migrated from it) its modified read in
// the zone of --tz.
//
// The database is only read, through the sqlite C library, and every value goes in a
// statement as a bound parameter: ROOT-PREFIX is never part of a statement's text, and
// which shares it names is decided here, not by a LIKE.
#pragma once

#include <string_view>

#include "inventory/zone_clock.h"

namespace unclist {

// Whether text is a share root or a server alone: \\SERVER\SHARE or \\SERVER.
bool IsRootPrefix(std::string_view text) noexcept;

// Writes the export of the shares of database that prefix names ("" for every share) on
// standard output; the command's status.
int ExportDatabase(std::string_view database, std::string_view prefix, ZoneClock& clock);

}  // namespace unclist
