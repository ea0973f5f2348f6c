// Every query the report runs, in one place: SQL that sqlite and PostgreSQL both run as
// written (no engine's own functions: substr, length, lower, sum, count, CASE, window
// functions), over the inventory's tables entries, directories and listings.
//
// Each query that reads shares takes the scope as its first two parameters: $1 the
// ROOT-PREFIX with its ASCII letters lowered ("" for every share), $2 the same followed
// by a backslash. A share is in scope when its root, lowered, is $1 or begins with $2, so
// that \\srv takes \\srv\a and \\SRV\b but not \\srv2\c. (lower() changes ASCII letters
// alone in sqlite, and in a PostgreSQL database of the C locale.) Numbers bound as text
// are cast. Rows whose order the page shows are ordered by numbers in the query; among
// equal numbers the page orders by bytes itself, so that no engine's collation decides.
// Where a LIMIT takes the first rows, equal numbers are ordered by share and path, whose
// order is the bytes' in both engines (sqlite's own collation; a PostgreSQL database of
// the collation C, the one the report reads).
#pragma once

#include <string>
#include <string_view>

namespace unclist {

// The columns each table must have, asked for no row: a database where one of them fails
// is not an inventory.
extern const char* const EntriesColumns;
extern const char* const DirectoriesColumns;
extern const char* const ListingsColumns;
// The table entries of the earlier layout, and whether the tables it had not are there
// at all.
extern const char* const EarlierEntries;
extern const char* const AnyDirectories;
extern const char* const AnyListings;

// Per share in scope, its root's row and its last load:
// share, subtree_bytes, subtree_files, subtree_directories, bytes_within_year,
// bytes_one_to_three_years, bytes_over_three_years, bytes_undated, unlisted directories,
// listed_utc, complete, flagged_lines, loads (NULL listed_utc: no load recorded).
extern const char* const ShareTotals;

// The directories of the treemap: $3 the fewest bytes drawn, $4 the deepest depth, $5 the
// most rows. share, path, parent, depth, subtree_bytes, subtree_files, bytes_within_year,
// bytes_one_to_three_years, bytes_over_three_years, bytes_undated, unlisted; shallowest
// first, then most bytes first.
extern const char* const TreemapDirectories;

// The directories of one share's own treemap: $1 the share (as the database holds it), $2
// the fewest bytes drawn, $3 the deepest depth, $4 the most rows; the columns and the
// order of TreemapDirectories.
extern const char* const ShareDirectories;

// Files and bytes per share and year of last modification (NULL: undated):
// share, year, files, bytes.
extern const char* const BytesByYear;

// Files and bytes per extension, lowered, over every share in scope, most bytes first:
// extension ("" none), files, bytes.
extern const char* const BytesByExtension;

// The 50 largest files: share, path, size_bytes, modified_utc.
extern const char* const LargestFiles;

// The 50 largest directories below the roots: share, path, subtree_files, subtree_bytes,
// subtree_directories.
extern const char* const LargestDirectories;

// The 50 longest paths over 256 characters: share, path, its length, how many there are;
// pathLength the engine's SQL of a path's characters (RowSource::PathLength).
std::string LongPaths(std::string_view pathLength);

// The first 50 empty directories: share, path, how many there are.
extern const char* const EmptyDirectories;

// The first 1000 directories the client could not list: share, path, error, how many
// there are.
extern const char* const UnlistedDirectories;

// Every load of the shares in scope, oldest first: share, loaded_utc, listed_utc, files,
// bytes, complete.
extern const char* const Loads;

}  // namespace unclist
