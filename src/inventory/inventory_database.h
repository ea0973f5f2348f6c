// The inventory in an sqlite database, through the sqlite C library: the table entries,
// its indexes and its views, created when missing, and one share's rows replaced in one
// transaction.
//
//   entries(share, path, parent, name, extension, kind, size_bytes, modified, attributes,
//           error, fault), UNIQUE (share, path)
//
// share is the share root; path, parent and name the entry's UNC path, the UNC path of
// the directory holding it and its name (parent and name NULL in the row of the share
// root itself); extension what follows the name's last full stop (NULL but for a file);
// kind 'file', 'directory' or 'error' (a directory the client could not list), NULL for a
// line not in the layout; size_bytes the listed size as an integer, NULL where the line
// gave no digits; modified "YYYY-MM-DD HH:MM:SS" as listed (NULL when the line gave none,
// or a date no calendar holds); attributes the attribute word; error the client's status
// word for a directory it could not list; fault "line N: " and why, for a flagged line.
// Text columns hold the listed bytes, whatever their encoding. Every value is a bound
// parameter: no name from the listing or the command line is ever part of a statement's
// text. A table of the earlier layout (the same columns but fault, and no UNIQUE) is moved
// to this one in the run's transaction, a directory's error row merged into its row.
//
// The transaction is one: BeginInventory starts it (and waits up to a few seconds for
// another writer), ReplaceShare deletes a share's rows when its header comes, the rows go
// in, FinishInventory commits it, and AbandonInventory rolls it back and closes the
// database, so that sqlite removes its journal and the share's rows are as they were. A
// stop signal deferred meanwhile (stop_signals.h) ends any statement at its next step:
// the command then abandons the transaction before it ends by the signal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "inventory/inventory_row.h"

struct sqlite3;
struct sqlite3_stmt;

namespace unclist {

struct InventoryDatabase {
  sqlite3* Connection = nullptr;
  sqlite3_stmt* Insert = nullptr;
  sqlite3_stmt* Delete = nullptr;
  std::vector<std::string> Replaced;  // the shares whose rows this run replaces
  std::string Scratch;                // the parent's and path's bytes of the row being inserted
  std::string Failure;                // what failed, for the message, once a call returned false
  std::uint64_t ShareRowsHeld = 0;    // the rows the replaced shares had
  bool RowLeftOut = false;            // the last row added repeated a share and path: left out
  bool Moved = false;                 // the table was of the earlier layout, and is moved
  std::int64_t MovedRows = 0;         // its rows, and of them those merged or left out
  std::int64_t MergedRows = 0;
};

// Opens path (made when missing), creates what is missing of the schema and begins the
// transaction.
bool BeginInventory(InventoryDatabase& database, const std::string& path);

// Deletes the rows share had, once in a run, and counts them.
bool ReplaceShare(InventoryDatabase& database, std::string_view share);

// Adds a row; RowLeftOut says when the table already held a row of its share and path (a
// directory's row takes the error of an error row instead).
bool AddInventoryRow(InventoryDatabase& database, const InventoryRow& row);

// Builds the indexes, commits and closes.
bool FinishInventory(InventoryDatabase& database);

// Rolls back and closes; nothing when the database is not open.
void AbandonInventory(InventoryDatabase& database) noexcept;

// Removes what sqlite left beside the temporary files of runs over target ended by
// SIGKILL (output_file.h names them ".TARGET-NAME.unclist-tmp.XXXXXX"): their -journal,
// -wal and -shm. Only a command that holds the lock for target may call it.
void RemoveStaleJournals(std::string_view target);

}  // namespace unclist
