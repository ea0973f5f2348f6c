// The inventory in a PostgreSQL database, through libpq: the tables and views that the
// sqlite engine makes, created when missing, and one share's rows replaced in one
// transaction, the rows sent with COPY in its binary form (postgres_copy.h): no name from
// the listing is ever part of a statement's text.
//
// The connection is libpq's own string (key=value words or a postgresql:// URI, a plain
// word a database's name), with PGHOST, PGSERVICE, ~/.pgpass and the service file as psql
// reads them. The database must be of the encoding SQL_ASCII and the collation C: its text
// is then the listed bytes, whatever they are (no NUL is ever listed), compared and
// ordered byte by byte as sqlite does. A password, whichever way libpq took it, is never
// part of a message.
//
// The schema is made in a transaction of its own, under an advisory lock that loaders
// making one new database at once take in turn. While the listing is read, its rows are
// staged, in COPY's binary form, in a file of their own (unlinked as soon as it is made),
// and no transaction is open: a listing that takes hours holds no lock and keeps no
// snapshot from the server's cleaning. Then the load is one short transaction: the
// share's advisory lock (loads of one share go one after the other; of different shares
// never wait on each other), its rows deleted, the staged rows copied in, those whose path
// the filter may have seen added one by one after them with sqlite's rule (a second row
// of a path left out, a directory's error row merged into its row), the directories and
// the load's row, then the commit. A load that ends before its commit, killed or cut off
// from the server, leaves the share's rows as they were: the server rolls the transaction
// back when the connection goes, and readers see the old rows until the commit and the
// new ones after it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "inventory/directory_totals.h"
#include "inventory/inventory_database.h"
#include "inventory/inventory_row.h"
#include "inventory/postgres_connection.h"
#include "inventory/postgres_copy.h"

namespace unclist {

// The columns of the table entries, in its order.
inline constexpr std::size_t EntryColumns = 12;

// A row whose path the filter may have seen: its fields, added one by one at the end.
struct HeldEntry {
  std::array<std::string, EntryColumns> Values;
  std::array<bool, EntryColumns> Null{};
  std::uint64_t Line = 0;
};

struct PostgresDatabase {
  PostgresConnection Server;
  pg_conn* Connection = nullptr;  // Server's, while it is open
  std::string Failure;            // what failed, for the message, once a call returned false
  std::string Share;              // the share whose rows are staged
  int Staged = -1;                // the staged rows' file, unlinked
  std::string Copy;               // COPY bytes not written or sent yet
  PathFilter Seen;
  std::vector<HeldEntry> Held;
  std::string Scratch;  // the path of the row being added
};

// Connects, refuses a database of another encoding or collation, and makes what is
// missing of the schema (in a transaction of its own).
bool ConnectInventory(PostgresDatabase& database, const std::string& connection);

// The share's rows are to be staged in a file made (and unlinked) in directory.
bool StagePostgresRows(PostgresDatabase& database, std::string_view share, const std::string& directory);

// A row, staged; one whose path the filter may have seen is held.
bool AddPostgresRow(PostgresDatabase& database, const InventoryRow& row);

// Begins the load's transaction and takes the share's lock, once the listing is read.
bool BeginPostgresReplacement(PostgresDatabase& database);

// The rows the share has now.
bool CountPostgresShareRows(PostgresDatabase& database, std::uint64_t& count);

// Deletes the share's rows and copies the staged rows in, then adds the held rows; leftOut
// is told each row left out (its line and path).
using LeftOutSink = std::function<void(std::uint64_t line, std::string_view path)>;
bool FilePostgresRows(PostgresDatabase& database, const LeftOutSink& leftOut);

// The share's directories, from its totals, into the table directories.
bool BeginPostgresDirectories(PostgresDatabase& database);
bool AddPostgresDirectory(PostgresDatabase& database, const DirectoryTotalsRow& row);
bool EndPostgresDirectories(PostgresDatabase& database);

// The load's row in the table listings (inventory_database.h); loaded_utc is the time of
// the commit's transaction.
bool AddPostgresListing(PostgresDatabase& database, const ListingRecord& listing);

// Commits and closes.
bool CommitPostgresInventory(PostgresDatabase& database);

// Closes the connection, which rolls back whatever the run did; nothing when not open.
void AbandonPostgresInventory(PostgresDatabase& database) noexcept;

}  // namespace unclist
