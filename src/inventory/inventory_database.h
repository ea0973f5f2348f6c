// The inventory in an sqlite database, through the sqlite C library: the tables entries,
// directories and listings and their views (inventory_schema.h), created when missing,
// an earlier layout migrated in place, and one share's rows replaced in one short write
// transaction.
//
//   entries(share, path, parent, name, extension, kind, size_bytes, modified, attributes,
//           error, fault, modified_utc), UNIQUE (share, path)
//
// share is the share root; path, parent and name the entry's UNC path, the UNC path of
// the directory holding it and its name (parent and name NULL in the row of the share
// root itself); extension what follows the name's last full stop ("" for a file without
// one, NULL but for a file); kind 'file', 'directory' or 'error' (a directory the client
// could not list), NULL for a line not in the layout; size_bytes the listed size as an
// integer, NULL where the line gave no digits; modified "YYYY-MM-DD HH:MM:SS" as listed
// (NULL when the line gave none, or a date no calendar holds) and modified_utc its instant
// ("YYYY-MM-DDTHH:MM:SSZ", NULL when none); attributes the attribute word; error the
// client's status word for a directory it could not list; fault "line N: " and why, for a
// flagged line. Text columns hold the listed bytes, whatever their encoding. Every value
// is a bound parameter: no name from the listing or the command line is ever part of a
// statement's text.
//
// The database is in WAL mode, so that readers see the rows before a load's commit or
// after it and are never locked out; where WAL cannot work (a file system without shared
// memory), it is named and the database keeps a rollback journal. A writer waits for
// another's commit up to BusyMilliseconds.
//
// Earlier layouts, migrated by OpenInventory in one transaction: the first (no fault
// column, no UNIQUE) is moved to a table of this layout, a directory's error row merged
// into its row; the second gains modified_utc (NULL in its rows), its CHECK of the kind
// written as comparisons, "" as the extension of its files without one, and the table
// directories computed from its rows (undated, as its rows have no instant).
//
// OpenInventory only reads a schema that is whole, so that a load takes no lock before the
// end of its input. A database made by this run is its own file until it is renamed: its
// first load keeps a rollback journal, its key UNIQUE (share, path) is built after the rows
// (KeyNewTable), and WAL mode is set once it is committed.
//
// A load: BeginReplacement takes the write lock and counts the share's rows, and
// ReplaceShareRows deletes them; the rows, the directories and the listing go in, and
// CommitInventory commits. AbandonInventory rolls back and closes, so that the share's
// rows are as they were. A stop signal deferred meanwhile (stop_signals.h) ends any
// statement at its next step: the command then abandons the transaction before it ends by
// the signal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "inventory/directory_totals.h"
#include "inventory/staged_rows.h"

struct sqlite3;
struct sqlite3_stmt;

namespace unclist {

inline constexpr int DefaultBusyMilliseconds = 60000;

struct InventoryDatabase {
  sqlite3* Connection = nullptr;
  sqlite3_stmt* Insert = nullptr;
  sqlite3_stmt* InsertDirectory = nullptr;
  int BusyMilliseconds = DefaultBusyMilliseconds;
  std::string Path;                 // as opened
  std::string Failure;              // what failed, for the message, once a call returned false
  std::string NoWal;                // why the database keeps a rollback journal; "" in WAL mode
  std::string Scratch;              // the path of the row being inserted
  std::uint64_t ShareRowsHeld = 0;  // the rows the share had, once BeginReplacement counted them
  bool Made = false;                // made by this run: WAL mode set after its first load
  bool New = false;                 // made by this run, and its key is still to be built
  bool Moved = false;               // the table was of the first layout, and is moved
  std::int64_t MovedRows = 0;       // its rows, and of them those merged or left out
  std::int64_t MergedRows = 0;
  bool Migrated = false;                 // the table was of the second layout, and is migrated
  std::int64_t MigratedDirectories = 0;  // the directories' rows computed then
};

// What a load adds to the table listings.
struct ListingRecord {
  std::string_view Share;
  std::string_view ListedUtc;
  std::string_view Zone;
  std::uint64_t Files = 0;
  std::uint64_t Bytes = 0;
  std::uint64_t Directories = 0;
  std::uint64_t UnlistedDirectories = 0;
  std::uint64_t FlaggedLines = 0;
  bool Complete = false;
  std::string_view Source;
  std::string_view Version;
};

// Opens path (a new, empty file when made), sets WAL mode and the busy wait, and creates
// or migrates the schema in a transaction of its own; false with Failure set.
bool OpenInventory(InventoryDatabase& database, const std::string& path, bool made);

// Begins the write transaction and counts the rows share has.
bool BeginReplacement(InventoryDatabase& database, std::string_view share);

// Deletes the rows share has in entries and directories.
bool ReplaceShareRows(InventoryDatabase& database, std::string_view share);

// Adds a row of share; leftOut says when the table already held a row of its share and
// path (a directory's row takes the error of an error row instead).
bool AddStagedRow(InventoryDatabase& database, std::string_view share, const StagedRow& row, bool& leftOut);

// In a new database, after its first rows: builds the table's key. When the rows repeat a
// share and path, the rows are taken back (repeated set), the key built, and the rows are to
// be added again, the repeated ones merged or left out.
bool KeyNewTable(InventoryDatabase& database, bool& repeated);

// Adds a directory's row.
bool AddDirectoryRow(InventoryDatabase& database, const DirectoryTotalsRow& row);

// Adds the load's row to listings, loaded_utc the time now.
bool AddListing(InventoryDatabase& database, const ListingRecord& listing);

// Commits and closes.
bool CommitInventory(InventoryDatabase& database);

// Rolls back and closes; nothing when the database is not open.
void AbandonInventory(InventoryDatabase& database) noexcept;

// The program's --version text, for the table listings.
std::string_view InventoryVersion() noexcept;

// The time now, or that of seconds since the epoch, as "YYYY-MM-DDTHH:MM:SSZ".
std::string UtcNow();
std::string UtcOfSeconds(std::int64_t seconds);

// Removes what sqlite left beside the temporary files of runs over target ended by
// SIGKILL (output_file.h names them ".TARGET-NAME.unclist-tmp.XXXXXX"): their -journal,
// -wal and -shm. Only a command that holds the lock for target may call it.
void RemoveStaleJournals(std::string_view target);

}  // namespace unclist
