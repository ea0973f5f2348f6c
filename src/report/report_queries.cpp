/*
 * Holds the report's SQL as constant text, plus one function that builds a query around an
 * engine's own expression. A RowSource's Run takes such a text with its parameters, and the caller
 * then reads columns by position, so the order of each SELECT list is part of the contract with
 * the reader. Queries over a set of shares splice in one shared scope condition, which fixes $1
 * and $2; their other parameters start at $3.
 */
#include "report/report_queries.h"

#include <string>

namespace unclist {

#define UNCLIST_IN_SCOPE(share) \
  "($1 = '' OR lower(" share ") = $1 OR substr(lower(" share "), 1, length($2)) = $2)"

// Column names are resolved even though 1 = 0 lets no row through, so a missing column fails
// without a scan.
const char* const EntriesColumns =
    "SELECT share, path, parent, name, extension, kind, size_bytes, modified, attributes, error, fault,"
    " modified_utc FROM entries WHERE 1 = 0";

const char* const DirectoriesColumns =
    "SELECT share, path, parent, depth, files, bytes, subdirectories, subtree_files, subtree_bytes,"
    " subtree_directories, newest_utc, oldest_utc, bytes_within_year, bytes_one_to_three_years,"
    " bytes_over_three_years, bytes_undated, unlisted, error FROM directories WHERE 1 = 0";

const char* const ListingsColumns =
    "SELECT id, share, loaded_utc, listed_utc, zone, files, bytes, directories, unlisted_directories,"
    " flagged_lines, complete, source, version FROM listings WHERE 1 = 0";

const char* const EarlierEntries = "SELECT share, path, kind, size_bytes FROM entries WHERE 1 = 0";
const char* const AnyDirectories = "SELECT share FROM directories WHERE 1 = 0";
const char* const AnyListings = "SELECT share FROM listings WHERE 1 = 0";

// The LEFT JOIN keeps a share that has no load, with NULLs from l; max(m.id) picks one load, so
// several loads do not repeat the share's row.
const char* const ShareTotals =
    "SELECT d.share, d.subtree_bytes, d.subtree_files, d.subtree_directories, d.bytes_within_year,"
    " d.bytes_one_to_three_years, d.bytes_over_three_years, d.bytes_undated,"
    " (SELECT count(*) FROM directories u WHERE u.share = d.share AND u.unlisted = 1),"
    " l.listed_utc, l.complete, l.flagged_lines,"
    " (SELECT count(*) FROM listings n WHERE n.share = d.share)"
    " FROM directories d LEFT JOIN listings l ON l.share = d.share"
    " AND l.id = (SELECT max(m.id) FROM listings m WHERE m.share = d.share)"
    " WHERE d.depth = 0 AND " UNCLIST_IN_SCOPE("d.share");

// Ordering by depth first makes the LIMIT drop the deepest rows before shallower ones.
const char* const TreemapDirectories =
    "SELECT share, path, parent, depth, subtree_bytes, subtree_files, bytes_within_year,"
    " bytes_one_to_three_years, bytes_over_three_years, bytes_undated, unlisted FROM directories"
    " WHERE depth > 0 AND depth <= CAST($4 AS INTEGER) AND subtree_bytes >= CAST($3 AS BIGINT) "
    "AND " UNCLIST_IN_SCOPE(
        "share") " ORDER BY depth, subtree_bytes DESC, share, path LIMIT CAST($5 AS INTEGER)";

// No scope here: $1 is matched exactly, case included, and the numeric parameters move down to $2,
// $3 and $4.
const char* const ShareDirectories =
    "SELECT share, path, parent, depth, subtree_bytes, subtree_files, bytes_within_year,"
    " bytes_one_to_three_years, bytes_over_three_years, bytes_undated, unlisted FROM directories"
    " WHERE share = $1 AND depth > 0 AND depth <= CAST($3 AS INTEGER) AND subtree_bytes >= CAST($2 AS BIGINT)"
    " ORDER BY depth, subtree_bytes DESC, path LIMIT CAST($4 AS INTEGER)";

const char* const BytesByYear =
    "SELECT share, substr(modified_utc, 1, 4), count(*), sum(size_bytes) FROM entries"
    " WHERE kind = 'file' AND " UNCLIST_IN_SCOPE("share") " GROUP BY share, substr(modified_utc, 1, 4)";

// Grouping on the lowered name counts PDF and pdf together.
const char* const BytesByExtension =
    "SELECT lower(extension), count(*), sum(size_bytes) FROM entries"
    " WHERE kind = 'file' AND " UNCLIST_IN_SCOPE("share") " GROUP BY lower(extension)"
    " ORDER BY sum(size_bytes) DESC, lower(extension)";

const char* const LargestFiles =
    "SELECT share, path, size_bytes, modified_utc FROM entries"
    " WHERE kind = 'file' AND " UNCLIST_IN_SCOPE("share") " ORDER BY size_bytes DESC, share, path LIMIT 50";

const char* const LargestDirectories =
    "SELECT share, path, subtree_files, subtree_bytes, subtree_directories FROM directories"
    " WHERE depth > 0 AND " UNCLIST_IN_SCOPE("share") " ORDER BY subtree_bytes DESC, share, path LIMIT 50";

// length(path) is never less than the characters (an engine counts bytes or characters):
// the cheap test first.
std::string LongPaths(std::string_view pathLength) {
  const std::string length(pathLength);
  // pathLength becomes part of the SQL rather than a bound value, so it must be an engine's fixed
  // expression. The window count is taken before LIMIT: 300 long paths give 50 rows, each saying
  // 300.
  return "SELECT share, path, " + length + ", count(*) OVER () FROM entries WHERE length(path) > 256 AND " +
         length + " > 256 AND " UNCLIST_IN_SCOPE("share") " ORDER BY " + length +
         " DESC, share, path LIMIT 50";
}

// Zero counts prove emptiness only for a directory that was listed, hence unlisted = 0.
const char* const EmptyDirectories =
    "SELECT share, path, count(*) OVER () FROM directories"
    " WHERE subdirectories = 0 AND files = 0 AND unlisted = 0 AND " UNCLIST_IN_SCOPE(
        "share") " ORDER BY share, path LIMIT 50";

const char* const UnlistedDirectories =
    "SELECT share, path, error, count(*) OVER () FROM directories"
    " WHERE unlisted = 1 AND " UNCLIST_IN_SCOPE("share") " ORDER BY share, path LIMIT 1000";

// The id settles the order of loads with an equal loaded_utc.
const char* const Loads =
    "SELECT share, loaded_utc, listed_utc, files, bytes, complete FROM listings"
    " WHERE " UNCLIST_IN_SCOPE("share") " ORDER BY share, loaded_utc, id";

#undef UNCLIST_IN_SCOPE

}  // namespace unclist
