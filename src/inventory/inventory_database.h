// The inventory in an sqlite database, through the sqlite C library: the table entries,
// its indexes and its views, created when missing, and one share's rows replaced in one
// transaction.
//
//   entries(share, path, parent, name, extension, kind, size_bytes, modified, attributes,
//           error)
//
// share is the share root; path, parent and name the entry's UNC path, the UNC path of
// the directory holding it and its name; extension what follows the name's last full
// stop (NULL for a directory or an error row); kind 'file', 'directory' or 'error';
// size_bytes the listed size as an integer; modified "YYYY-MM-DD HH:MM:SS" as listed (NULL
// when the line gave none); attributes the attribute word; error the client's status word
// for a directory it could not list. Text columns hold the listed bytes, whatever their
// encoding. Every value is a bound parameter: no name from the listing or the command line
// is ever part of a statement's text.
//
// The transaction is one: BeginInventory starts it (and waits up to a few seconds for
// another writer), ReplaceShare deletes a share's rows when its header comes, the rows go
// in, FinishInventory commits it, and AbandonInventory rolls
// it back and closes the database, so that sqlite removes its journal. A stop signal
// deferred meanwhile (stop_signals.h) ends any statement at its next step: the command
// then abandons the transaction before it ends by the signal.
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
};

// Opens path (made when missing), creates what is missing of the schema and begins the
// transaction.
bool BeginInventory(InventoryDatabase& database, const std::string& path);

// Deletes the rows share had, once in a run.
bool ReplaceShare(InventoryDatabase& database, std::string_view share);

// Adds a row.
bool AddInventoryRow(InventoryDatabase& database, const InventoryRow& row);

// Builds the indexes, commits and closes.
bool FinishInventory(InventoryDatabase& database);

// Rolls back and closes; nothing when the database is not open.
void AbandonInventory(InventoryDatabase& database) noexcept;

}  // namespace unclist
