// Directory totals: from the rows of one share's listing, one row for each of its
// directories (the share root included) with what is directly in it and what its whole
// subtree holds, the ages of the subtree's files against the time of the listing, and
// whether the client could not list it. No database here: each engine writes the rows
// out as its own table directories.
//
// The listing is breadth-first, so a directory's subtree is whole only at the end of the
// input. The totals of each directory are kept as a record of fixed size in a file of
// their own (unlinked as soon as it is made, so no exit leaves it behind), read and
// written through a small cache of blocks; the paths go to a second such file. What stays
// in memory for each directory is one slot of a table from a 64-bit hash of its path to
// its number (12 bytes, at most three quarters of the slots used): 128 bytes of file and 16
// to 32 of memory a directory, plus its path's bytes on file. A directory's parent always has a
// smaller number than it, so one pass from the last number to the first adds each subtree
// into its parent's.
//
// Ages: a file's modified_utc ("YYYY-MM-DDTHH:MM:SSZ", "" when undated) against the
// listed time less one and three calendar years (a 29 February less a year is 1 March):
// within a year, one to three years, more than three years, or undated.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "inventory/inventory_row.h"

namespace unclist {

// One directory's row, its views valid until the sink returns.
struct DirectoryTotalsRow {
  std::string_view Share;
  std::string_view Path;    // its UNC path
  std::string_view Parent;  // its parent's; "" for the share root
  std::uint32_t Depth = 0;  // 0 for the share root
  std::uint64_t Files = 0;  // files directly in it, and their bytes
  std::uint64_t Bytes = 0;
  std::uint64_t Subdirectories = 0;  // directories directly in it
  std::uint64_t SubtreeFiles = 0;    // the whole subtree's, the directory itself not counted
  std::uint64_t SubtreeBytes = 0;    // among the directories
  std::uint64_t SubtreeDirectories = 0;
  std::string_view NewestUtc;  // of the subtree's files; "" when none is dated
  std::string_view OldestUtc;
  std::uint64_t BytesWithinYear = 0;
  std::uint64_t BytesOneToThreeYears = 0;
  std::uint64_t BytesOverThreeYears = 0;
  std::uint64_t BytesUndated = 0;
  bool Unlisted = false;   // the client could not list it
  std::string_view Error;  // its status word then
};

using DirectoryTotalsSink = std::function<bool(const DirectoryTotalsRow&)>;

// The totals of one directory as its record on file holds them.
struct DirectoryRecord {
  std::uint64_t PathOffset = 0;  // its path below the share ("" for the root) in the paths file
  std::uint64_t ErrorOffset = 0;
  std::uint32_t PathSize = 0;
  std::uint32_t ErrorSize = 0;
  std::uint32_t Parent = 0;
  std::uint32_t Depth = 0;
  std::uint64_t Files = 0;
  std::uint64_t Bytes = 0;
  std::uint64_t Subdirectories = 0;
  std::uint64_t SubtreeFiles = 0;
  std::uint64_t SubtreeBytes = 0;
  std::uint64_t SubtreeDirectories = 0;
  std::uint64_t Newest = 0;  // YYYYMMDDHHMMSS as a number; 0 for none
  std::uint64_t Oldest = 0;
  std::uint64_t WithinYear = 0;
  std::uint64_t OneToThreeYears = 0;
  std::uint64_t OverThreeYears = 0;
  std::uint32_t Unlisted = 0;
  std::uint32_t Unused = 0;
};

struct TotalsBlock {
  std::int64_t Index = -1;  // the block of records it holds; -1 for none
  bool Dirty = false;
  std::vector<DirectoryRecord> Records;
};

struct DirectoryTotals {
  std::string Share;
  std::uint64_t YearAgo = 0;  // the listed time less one and three years, as numbers
  std::uint64_t ThreeYearsAgo = 0;
  int RecordFile = -1;
  int PathFile = -1;
  std::uint64_t PathBytes = 0;        // written to the paths file so far
  std::uint32_t Count = 0;            // directories so far
  std::vector<std::uint64_t> Hashes;  // the table of paths: a hash, 0 for an empty slot
  std::vector<std::uint32_t> Numbers;
  std::vector<TotalsBlock> Cache;
  std::string LastParent;  // the directory of the last file, and its number
  std::uint32_t LastNumber = 0;
  bool HasLast = false;
  bool Summed = false;
  std::string Failure;  // the first failure of the files, for the message
};

// Starts the totals of share listed at listedUtc ("YYYY-MM-DDTHH:MM:SSZ"), its files made
// in directory; false when they cannot be made (Failure says why).
bool StartDirectoryTotals(DirectoryTotals& totals, std::string_view share, std::string_view listedUtc,
                          const std::string& directory);

// Counts a row of the share: a file in its directory, a directory, a directory not listed.
// A directory's parent is its row's Directory (a name may hold a backslash); that of a
// directory not listed, or known only from a file's row, its path up to its last backslash,
// as the rows' parents are. A row of no kind counts for nothing.
void AddToDirectoryTotals(DirectoryTotals& totals, const InventoryRow& row);

// Adds up the subtrees, once every row was counted; false after a failure of the files
// (Failure).
bool SumDirectoryTotals(DirectoryTotals& totals);

// Every directory's row to sink, parents before their subdirectories, once the subtrees
// are added up; false after a failure of the files (Failure) or when sink returned false.
bool WriteDirectoryTotals(DirectoryTotals& totals, const DirectoryTotalsSink& sink);

// Closes the files and frees the memory; the totals may be started again.
void CloseDirectoryTotals(DirectoryTotals& totals) noexcept;

// The listed time less years, by the calendar, as "YYYY-MM-DDTHH:MM:SSZ" ("" for a time
// not of that form): a 29 February that the year lacks is 1 March.
std::string UtcYearsBefore(std::string_view utc, int years);

}  // namespace unclist
