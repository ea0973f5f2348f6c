#include "inventory/inventory_database.h"

#include <dirent.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <string>

#include "command/decimal.h"
#include "command/stop_signals.h"
#include "inventory/inventory_schema.h"

namespace unclist {
namespace {

constexpr int WaitStepMilliseconds = 10;
constexpr int TruncateWaitMilliseconds = 1000;

// Pages of 16 KiB for a new database take fewer writes than the default 4 KiB. The cache
// holds the pages a share's rows go to: 16 MiB in a new database, whose key's sort takes as
// much again, 40 MiB in one that keeps its key in order as the rows go in (the process
// stays within 64 MiB). sqlite counts its KiB in pages of the size it knows when it is
// set, so it is set once the database's first page was read.
constexpr const char* CacheSize = "PRAGMA cache_size = -16384";
constexpr const char* ExistingCacheSize = "PRAGMA cache_size = -40960";

// The columns of the table entries as each layout made it, by commas.
constexpr std::string_view FirstColumns =
    "share,path,parent,name,extension,kind,size_bytes,modified,attributes,error";
constexpr std::string_view SecondColumns =
    "share,path,parent,name,extension,kind,size_bytes,modified,attributes,error,fault";

// A table of the first layout moved to this one: its rows in their order, the error row
// of a directory merged into that directory's row, any other second row of a share and
// path left out. The rename leaves the views, which name the table, as they are.
constexpr const char* MoveFirstRows = R"sql(
INSERT INTO entries_moved(share, path, parent, name, extension, kind, size_bytes, modified, attributes, error)
  SELECT share, path, parent, name, extension, kind, size_bytes, modified, attributes, error
  FROM entries WHERE true ORDER BY rowid
  ON CONFLICT(share, path) DO UPDATE SET kind = 'error', error = excluded.error
  WHERE excluded.kind = 'error' AND entries_moved.kind = 'directory';
)sql";
constexpr const char* ReplaceFirstTable = R"sql(
PRAGMA legacy_alter_table = ON;
DROP TABLE entries;
ALTER TABLE entries_moved RENAME TO entries;
PRAGMA legacy_alter_table = OFF;
)sql";

// The second layout's CHECK of the kind made sqlite look the kind up in an index it built
// for each row inserted; the same CHECK as comparisons is read in place. The text of a
// constraint is not in the table's pages, so the schema's text changes alone.
constexpr const char* RewriteKindCheck = R"sql(
PRAGMA writable_schema = ON;
UPDATE sqlite_schema SET sql = replace(sql, 'CHECK (kind IN (''file'', ''directory'', ''error''))',
                                       'CHECK (kind = ''file'' OR kind = ''directory'' OR kind = ''error'')')
  WHERE type = 'table' AND name = 'entries';
PRAGMA writable_schema = OFF;
)sql";

// What both earlier layouts lacked: the extension "" of a file without one, and the
// indexes that each load of theirs set aside and built again over every share's rows.
constexpr const char* MendEarlierRows = R"sql(
UPDATE entries SET extension = '' WHERE kind = 'file' AND extension IS NULL;
DROP INDEX IF EXISTS entries_by_share;
DROP INDEX IF EXISTS entries_by_modified;
)sql";

constexpr const char* InsertNewEntry =
    "INSERT INTO entries(share, path, parent, name, extension, kind, size_bytes, modified, attributes, "
    "error, "
    "fault, modified_utc) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";
constexpr const char* InsertEntry =
    "INSERT INTO entries(share, path, parent, name, extension, kind, size_bytes, modified, attributes, "
    "error, "
    "fault, modified_utc) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) "
    "ON CONFLICT(share, path) DO UPDATE SET kind = 'error', error = excluded.error "
    "WHERE excluded.kind = 'error' AND entries.kind = 'directory'";

constexpr const char* InsertDirectoryRow =
    "INSERT INTO directories(share, path, parent, depth, files, bytes, subdirectories, subtree_files, "
    "subtree_bytes, subtree_directories, newest_utc, oldest_utc, bytes_within_year, "
    "bytes_one_to_three_years, "
    "bytes_over_three_years, bytes_undated, unlisted, error) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18)";

constexpr const char* InsertListing =
    "INSERT INTO listings(share, loaded_utc, listed_utc, zone, files, bytes, directories, "
    "unlisted_directories, flagged_lines, complete, source, version) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";

// sqlite asks every few thousand steps of a statement; a deferred stop signal ends it.
int StopRequested(void* /*unused*/) { return StopSignal() != 0 ? 1 : 0; }

// While another connection holds the write lock: tries again every 10 ms, for at most
// the database's BusyMilliseconds, and not at all once a stop signal is deferred.
int WaitForLock(void* given, int tries) {
  const auto* database = static_cast<const InventoryDatabase*>(given);
  if (StopSignal() != 0 ||
      static_cast<std::int64_t>(tries) * WaitStepMilliseconds >= database->BusyMilliseconds) {
    return 0;
  }
  timespec delay{0, WaitStepMilliseconds * 1000000L};
  (void)::nanosleep(&delay, nullptr);
  return 1;
}

bool Fail(InventoryDatabase& database, std::string_view what) {
  database.Failure.assign(what);
  if (database.Connection != nullptr) {
    database.Failure.append(": ").append(sqlite3_errmsg(database.Connection));
  }
  return false;
}

bool Run(InventoryDatabase& database, const char* statements, std::string_view what) {
  return sqlite3_exec(database.Connection, statements, nullptr, nullptr, nullptr) == SQLITE_OK ||
         Fail(database, what);
}

bool Run(InventoryDatabase& database, const std::string& statements, std::string_view what) {
  return Run(database, statements.c_str(), what);
}

bool Prepare(InventoryDatabase& database, const char* statement, sqlite3_stmt*& prepared,
             std::string_view what) {
  return sqlite3_prepare_v3(database.Connection, statement, -1, SQLITE_PREPARE_PERSISTENT, &prepared,
                            nullptr) == SQLITE_OK ||
         Fail(database, what);
}

int BindText(sqlite3_stmt* statement, int index, std::string_view text) {
  return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

// The text, or NULL for an empty one (whose data may be null, which sqlite binds as NULL
// too, against a NOT NULL column).
int BindTextOrNull(sqlite3_stmt* statement, int index, std::string_view text) {
  return text.empty() ? sqlite3_bind_null(statement, index) : BindText(statement, index, text);
}

int BindCount(sqlite3_stmt* statement, int index, std::uint64_t count) {
  return sqlite3_bind_int64(statement, index, static_cast<sqlite3_int64>(count));
}

// Steps a statement whose parameters are bound, and resets it.
bool StepDone(sqlite3_stmt* statement, int status) {
  const bool done = status == SQLITE_OK && sqlite3_step(statement) == SQLITE_DONE;
  sqlite3_reset(statement);
  return done;
}

// The columns of the table entries, by commas; "" when there is none.
bool TableColumns(InventoryDatabase& database, std::string& columns) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(database.Connection, "SELECT name FROM pragma_table_info('entries') ORDER BY cid",
                         -1, &statement, nullptr) != SQLITE_OK) {
    return Fail(database, "cannot read the table's columns");
  }
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    columns.append(columns.empty() ? "" : ",").append(name != nullptr ? name : "");
  }
  sqlite3_finalize(statement);
  return step == SQLITE_DONE || Fail(database, "cannot read the table's columns");
}

// The first column of the first row of query, an integer; -1 when there is none.
std::int64_t Integer(InventoryDatabase& database, const char* query) {
  sqlite3_stmt* statement = nullptr;
  std::int64_t value = -1;
  if (sqlite3_prepare_v2(database.Connection, query, -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    value = sqlite3_column_int64(statement, 0);
  }
  sqlite3_finalize(statement);
  return value;
}

std::string_view ColumnText(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return text == nullptr
             ? std::string_view()
             : std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

// The directory holding the database, for the files of the directory totals.
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// One row of the table as a row of the listing, for the directory totals.
void TotalRow(DirectoryTotals& totals, std::string_view share, sqlite3_stmt* statement) {
  const std::string_view path = ColumnText(statement, 0);
  const std::string_view parent = ColumnText(statement, 1);
  const std::string_view kind = ColumnText(statement, 3);
  if (!path.starts_with(share) || (kind != "error" && !parent.starts_with(share))) {
    return;
  }
  InventoryRow row;
  row.Share = share;
  row.InLayout = !kind.empty();
  row.Kind = kind == "error" ? RowKind::Error : kind == "directory" ? RowKind::Directory : RowKind::File;
  row.Directory = row.Kind == RowKind::Error ? path.substr(share.size()) : parent.substr(share.size());
  row.Name = ColumnText(statement, 2);
  row.Error = ColumnText(statement, 5);
  const DecimalDigits size(static_cast<std::uint64_t>(
      sqlite3_column_type(statement, 4) == SQLITE_INTEGER ? sqlite3_column_int64(statement, 4) : 0));
  row.Size = size.View();
  AddToDirectoryTotals(totals, row);
}

// The table directories computed from the rows of every share, for a migrated table:
// undated, as the earlier layouts had no instants.
bool ComputeDirectories(InventoryDatabase& database) {
  sqlite3_stmt* shares = nullptr;
  sqlite3_stmt* rows = nullptr;
  if (sqlite3_prepare_v2(database.Connection, "SELECT DISTINCT share FROM entries ORDER BY share", -1,
                         &shares, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(database.Connection,
                         "SELECT path, parent, name, kind, size_bytes, error FROM entries WHERE share = ?1 "
                         "ORDER BY rowid",
                         -1, &rows, nullptr) != SQLITE_OK ||
      !Prepare(database, InsertDirectoryRow, database.InsertDirectory,
               "cannot compute the table directories")) {
    sqlite3_finalize(shares);
    sqlite3_finalize(rows);
    return Fail(database, "cannot compute the table directories");
  }
  const std::string now = UtcNow();
  bool done = true;
  while (done && sqlite3_step(shares) == SQLITE_ROW) {
    const std::string share(ColumnText(shares, 0));
    DirectoryTotals totals;
    done = StartDirectoryTotals(totals, share, now, DirectoryOf(database.Path));
    sqlite3_bind_text64(rows, 1, share.data(), share.size(), SQLITE_STATIC, SQLITE_UTF8);
    while (done && sqlite3_step(rows) == SQLITE_ROW) {
      TotalRow(totals, share, rows);
    }
    sqlite3_reset(rows);
    done = done && SumDirectoryTotals(totals) &&
           WriteDirectoryTotals(totals, [&database](const DirectoryTotalsRow& row) {
             ++database.MigratedDirectories;
             return AddDirectoryRow(database, row);
           });
    if (!done && database.Failure.empty()) {
      database.Failure = "cannot compute the table directories: " + totals.Failure;
    }
    CloseDirectoryTotals(totals);
  }
  sqlite3_finalize(shares);
  sqlite3_finalize(rows);
  sqlite3_finalize(database.InsertDirectory);
  database.InsertDirectory = nullptr;
  return done;
}

bool MoveFirstLayout(InventoryDatabase& database) {
  if (!Run(database, std::string("CREATE TABLE entries_moved").append(EntriesTableBody()),
           "cannot move the table entries to this layout") ||
      !Run(database, MoveFirstRows, "cannot move the table entries to this layout")) {
    return false;
  }
  database.MovedRows = Integer(database, "SELECT count(*) FROM entries");
  database.MergedRows = database.MovedRows - Integer(database, "SELECT count(*) FROM entries_moved");
  database.Moved = true;
  return Run(database, ReplaceFirstTable, "cannot move the table entries to this layout");
}

bool MigrateSecondLayout(InventoryDatabase& database) {
  const std::int64_t version = Integer(database, "PRAGMA schema_version");
  database.Migrated = true;
  return Run(database, "ALTER TABLE entries ADD COLUMN modified_utc TEXT",
             "cannot add the column modified_utc") &&
         Run(database, RewriteKindCheck, "cannot write the table's check of the kind") &&
         Run(database,
             "PRAGMA schema_version = " +
                 std::string(DecimalDigits(static_cast<std::uint64_t>(version + 1)).View()),
             "cannot write the table's check of the kind");
}

// Creates what is missing of the schema, or migrates an earlier layout to this one.
bool MakeSchema(InventoryDatabase& database) {
  std::string columns;
  if (!TableColumns(database, columns)) {
    return false;
  }
  const bool earlier = columns == FirstColumns || columns == SecondColumns;
  if (columns == FirstColumns && !MoveFirstLayout(database)) {
    return false;
  }
  if (columns == SecondColumns && !MigrateSecondLayout(database)) {
    return false;
  }
  const std::string entries =
      database.New && columns.empty() ? EntriesTableBodyUnkeyed() : std::string(EntriesTableBody());
  if (!Run(database, "CREATE TABLE IF NOT EXISTS entries" + entries, "cannot create the table entries") ||
      !Run(database, std::string("CREATE TABLE IF NOT EXISTS directories").append(DirectoriesTableBody()),
           "cannot create the table directories") ||
      !Run(database, "CREATE TABLE IF NOT EXISTS listings" + ListingsTableBody(SqlEngine::Sqlite),
           "cannot create the table listings") ||
      !Run(database, ViewStatements(SqlEngine::Sqlite), "cannot create the views")) {
    return false;
  }
  if (!earlier) {
    return true;
  }
  return Run(database, MendEarlierRows, "cannot migrate the table entries") &&
         Run(database, "DELETE FROM directories", "cannot compute the table directories") &&
         ComputeDirectories(database);
}

// A failure of WAL mode's shared memory: the file system cannot map it (sqlite then offers
// it read-only, and no write can begin, in a database that is not read-only itself).
bool SharedMemoryFailed(sqlite3* connection) {
  const int code = sqlite3_extended_errcode(connection);
  return code == SQLITE_IOERR_SHMOPEN || code == SQLITE_IOERR_SHMSIZE || code == SQLITE_IOERR_SHMMAP ||
         code == SQLITE_IOERR_SHMLOCK ||
         ((code & 0xff) == SQLITE_READONLY && sqlite3_db_readonly(connection, "main") == 0);
}

bool Connect(InventoryDatabase& database) {
  const std::string& path = database.Path;
  // A relative name is given as ./NAME, so that no name is taken for a URI or for the
  // in-memory database: the file of that name is opened, whatever the name holds.
  const std::string name = !path.empty() && path.front() == '/' ? path : "./" + path;
  if (sqlite3_open_v2(name.c_str(), &database.Connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                      nullptr) != SQLITE_OK) {
    return Fail(database, "cannot open the database");
  }
  sqlite3_extended_result_codes(database.Connection, 1);
  sqlite3_busy_handler(database.Connection, WaitForLock, &database);
  sqlite3_progress_handler(database.Connection, 4096, StopRequested, nullptr);
  return true;
}

void Disconnect(InventoryDatabase& database) noexcept {
  sqlite3_finalize(database.Insert);
  sqlite3_finalize(database.InsertDirectory);
  database.Insert = nullptr;
  database.InsertDirectory = nullptr;
  (void)sqlite3_close(database.Connection);
  database.Connection = nullptr;
}

// The journal mode the database answers, after setting mode.
std::string JournalMode(InventoryDatabase& database, const char* statement) {
  sqlite3_stmt* prepared = nullptr;
  std::string mode;
  if (sqlite3_prepare_v2(database.Connection, statement, -1, &prepared, nullptr) == SQLITE_OK &&
      sqlite3_step(prepared) == SQLITE_ROW) {
    mode = ColumnText(prepared, 0);
  }
  sqlite3_finalize(prepared);
  return mode;
}

// The statements of a load, for the table as it is.
bool PrepareStatements(InventoryDatabase& database) {
  return Prepare(database, database.New ? InsertNewEntry : InsertEntry, database.Insert,
                 "the table entries is not as this command makes it") &&
         Prepare(database, InsertDirectoryRow, database.InsertDirectory,
                 "the table directories is not as this command makes it");
}

// WAL mode; a database the file system gives another mode keeps it, and says so.
void AskForWal(InventoryDatabase& database) {
  const std::string mode = JournalMode(database, "PRAGMA journal_mode = WAL");
  if (mode != "wal" && database.NoWal.empty()) {
    database.NoWal = "the file system or sqlite gave journal mode " +
                     (mode.empty() ? std::string("none") : mode) +
                     " for WAL, so the database keeps a rollback journal";
  }
}

// Where WAL's shared memory failed: the database back to a rollback journal, set while the
// connection holds the file alone (which needs no shared memory), and opened again.
bool FallBackToJournal(InventoryDatabase& database) {
  database.NoWal = std::string("WAL mode cannot work on this file system (") +
                   sqlite3_errmsg(database.Connection) + "), so the database keeps a rollback journal";
  const bool prepared = database.Insert != nullptr;
  Disconnect(database);
  if (!Connect(database) ||
      !Run(database, "PRAGMA locking_mode = EXCLUSIVE", "cannot set a rollback journal") ||
      JournalMode(database, "PRAGMA journal_mode = DELETE") != "delete") {
    return Fail(database, "cannot set a rollback journal");
  }
  Disconnect(database);
  return Connect(database) && JournalMode(database, "PRAGMA journal_mode = DELETE") == "delete" &&
         Run(database, database.New ? CacheSize : ExistingCacheSize, "cannot open the database") &&
         (!prepared || PrepareStatements(database));
}

// Begins a write transaction, waiting for another writer's commit up to BusyMilliseconds;
// where WAL cannot work, with a rollback journal.
bool BeginWrite(InventoryDatabase& database) {
  if (sqlite3_exec(database.Connection, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
    return true;
  }
  if (!SharedMemoryFailed(database.Connection)) {
    return Fail(database, "cannot begin a transaction");
  }
  return FallBackToJournal(database) && Run(database, "BEGIN IMMEDIATE", "cannot begin a transaction");
}

// Whether the schema is whole: the table entries of this layout, the other tables and
// every view, so that a load opens the database with no write.
bool SchemaWhole(InventoryDatabase& database, const std::string& columns) {
  if (columns != std::string(SecondColumns).append(",modified_utc")) {
    return false;
  }
  std::string names = "'directories', 'listings'";
  for (const ViewDefinition& view : InventoryViews()) {
    names.append(", '").append(view.Name).append("'");
  }
  const std::string query =
      "SELECT count(*) FROM sqlite_schema WHERE type IN ('table', 'view') AND name IN (" + names + ")";
  return Integer(database, query.c_str()) == static_cast<std::int64_t>(InventoryViews().size() + 2);
}

// After a load's commit into a database others may read: its pages copied from the WAL
// into the database by passive checkpoints, which wait for no reader (tried again while a
// reader holds an older snapshot, for a few seconds at most), and the WAL emptied, so
// that the next connection has no full WAL to read back. The close then makes no
// checkpoint of its own (CommitInventory), which would hold readers out.
void Backfill(InventoryDatabase& database) {
  constexpr int Tries = 300;
  for (int i = 0; i < Tries && StopSignal() == 0; ++i) {
    int logged = 0;
    int copied = 0;
    if (sqlite3_wal_checkpoint_v2(database.Connection, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logged,
                                  &copied) != SQLITE_OK ||
        logged == copied) {
      // All copied: the WAL emptied, so that the next connection has nothing to read back;
      // a reader still in it is waited for a second at most, and the WAL then left as it is.
      const int busy = database.BusyMilliseconds;
      database.BusyMilliseconds = std::min(busy, TruncateWaitMilliseconds);
      (void)sqlite3_wal_checkpoint_v2(database.Connection, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                      nullptr);
      database.BusyMilliseconds = busy;
      break;
    }
    timespec delay{0, WaitStepMilliseconds * 1000000L};
    (void)::nanosleep(&delay, nullptr);
  }
}

}  // namespace

std::string UtcOfSeconds(std::int64_t seconds) {
  const auto time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  std::array<char, 32> text{};
  if (::gmtime_r(&time, &parts) == nullptr ||
      std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &parts) == 0) {
    return {};
  }
  return text.data();
}

std::string_view InventoryVersion() noexcept { return "unclist-inventory (unclist) " UNCLIST_VERSION; }

std::string UtcNow() { return UtcOfSeconds(static_cast<std::int64_t>(std::time(nullptr))); }

bool OpenInventory(InventoryDatabase& database, const std::string& path, bool made) {
  database.Path = path;
  // A table entries of another layout is refused before the journal mode is set.
  std::string columns;
  if (!Connect(database) || !TableColumns(database, columns)) {
    return false;
  }
  if (!columns.empty() && columns != FirstColumns && columns != SecondColumns &&
      columns != std::string(SecondColumns).append(",modified_utc")) {
    database.Failure = "the table entries is not as this command makes it";
    return false;
  }
  // A new database is a file of this run's own until it is renamed: its first load keeps a
  // rollback journal, which holds nothing of pages that were not there, and WAL mode is set
  // once it is committed.
  database.New = made && columns.empty();
  database.Made = database.New;
  if (made && !Run(database, "PRAGMA page_size = 16384", "cannot open the database")) {
    return false;
  }
  if (!database.New) {
    AskForWal(database);
  }
  if (!Run(database, database.New ? CacheSize : ExistingCacheSize, "cannot open the database")) {
    return false;
  }
  // A whole schema is only read: no write lock is taken before the end of the input.
  if (SchemaWhole(database, columns)) {
    return PrepareStatements(database);
  }
  // The statements are prepared in the schema's transaction, so that a table of another
  // layout is refused before anything is made beside it.
  if (!BeginWrite(database)) {
    return false;
  }
  if (!MakeSchema(database) || !PrepareStatements(database)) {
    (void)sqlite3_exec(database.Connection, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  }
  return Run(database, "COMMIT", "cannot commit the schema");
}

bool BeginReplacement(InventoryDatabase& database, std::string_view share) {
  if (!BeginWrite(database)) {
    return false;
  }
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(database.Connection, "SELECT count(*) FROM entries WHERE share = ?1", -1, &statement,
                         nullptr) != SQLITE_OK ||
      BindText(statement, 1, share) != SQLITE_OK || sqlite3_step(statement) != SQLITE_ROW) {
    sqlite3_finalize(statement);
    return Fail(database, "cannot count the share's rows");
  }
  database.ShareRowsHeld = static_cast<std::uint64_t>(sqlite3_column_int64(statement, 0));
  sqlite3_finalize(statement);
  return true;
}

bool ReplaceShareRows(InventoryDatabase& database, std::string_view share) {
  for (const char* statement :
       {"DELETE FROM entries WHERE share = ?1", "DELETE FROM directories WHERE share = ?1"}) {
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(database.Connection, statement, -1, &prepared, nullptr) != SQLITE_OK) {
      return Fail(database, "cannot delete the share's rows");
    }
    const bool deleted = StepDone(prepared, BindText(prepared, 1, share));
    sqlite3_finalize(prepared);
    if (!deleted) {
      return Fail(database, "cannot delete the share's rows");
    }
  }
  return true;
}

bool AddStagedRow(InventoryDatabase& database, std::string_view share, const StagedRow& row, bool& leftOut) {
  std::string& path = database.Scratch;
  path.assign(share).append(row.Below);
  const std::string_view name = row.Name();
  sqlite3_stmt* const statement = database.Insert;
  int status = BindText(statement, 1, share);
  status |= BindText(statement, 2, path);
  status |= row.HasParent
                ? BindText(statement, 3, std::string_view(path).substr(0, share.size() + row.ParentSize))
                : sqlite3_bind_null(statement, 3);
  status |= BindTextOrNull(statement, 4, name);
  status |= row.IsFile
                ? BindText(statement, 5, Extension(name).empty() ? std::string_view("") : Extension(name))
                : sqlite3_bind_null(statement, 5);
  status |= BindTextOrNull(statement, 6, row.Kind);
  status |= row.HasSize ? BindCount(statement, 7, row.Size) : sqlite3_bind_null(statement, 7);
  status |= BindTextOrNull(statement, 8, row.Modified);
  status |= BindTextOrNull(statement, 9, row.Attributes);
  status |= BindTextOrNull(statement, 10, row.Error);
  status |= BindTextOrNull(statement, 11, row.Fault);
  status |= BindTextOrNull(statement, 12, row.ModifiedUtc);
  const bool inserted = StepDone(statement, status);
  leftOut = inserted && sqlite3_changes64(database.Connection) == 0;
  return inserted || Fail(database, "cannot add a row");
}

bool KeyNewTable(InventoryDatabase& database, bool& repeated) {
  repeated = false;
  if (!database.New) {
    return true;
  }
  database.New = false;
  // The key's sort takes memory of the cache's size beside the cache: 8 MiB of each sort
  // as fast as 16 (the rows' pages are written by then).
  if (!Run(database, "PRAGMA cache_size = -8192", "cannot build the table's key")) {
    return false;
  }
  const std::string key(EntriesKeyIndex());
  if (sqlite3_exec(database.Connection, key.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) {
    return true;
  }
  if ((sqlite3_errcode(database.Connection) & 0xff) != SQLITE_CONSTRAINT) {
    return Fail(database, "cannot build the table's key");
  }
  repeated = true;
  sqlite3_finalize(database.Insert);
  database.Insert = nullptr;
  return Run(database, "DELETE FROM entries", "cannot build the table's key") &&
         Run(database, key, "cannot build the table's key") &&
         Prepare(database, InsertEntry, database.Insert, "cannot build the table's key");
}

bool AddDirectoryRow(InventoryDatabase& database, const DirectoryTotalsRow& row) {
  sqlite3_stmt* const statement = database.InsertDirectory;
  int status = BindText(statement, 1, row.Share);
  status |= BindText(statement, 2, row.Path);
  status |= BindTextOrNull(statement, 3, row.Parent);
  status |= sqlite3_bind_int(statement, 4, static_cast<int>(row.Depth));
  const std::array<std::uint64_t, 6> counts = {row.Files,        row.Bytes,        row.Subdirectories,
                                               row.SubtreeFiles, row.SubtreeBytes, row.SubtreeDirectories};
  for (std::size_t i = 0; i < counts.size(); ++i) {
    status |= BindCount(statement, static_cast<int>(5 + i), counts[i]);
  }
  status |= BindTextOrNull(statement, 11, row.NewestUtc);
  status |= BindTextOrNull(statement, 12, row.OldestUtc);
  const std::array<std::uint64_t, 4> ages = {row.BytesWithinYear, row.BytesOneToThreeYears,
                                             row.BytesOverThreeYears, row.BytesUndated};
  for (std::size_t i = 0; i < ages.size(); ++i) {
    status |= BindCount(statement, static_cast<int>(13 + i), ages[i]);
  }
  status |= sqlite3_bind_int(statement, 17, row.Unlisted ? 1 : 0);
  status |= BindTextOrNull(statement, 18, row.Error);
  return StepDone(statement, status) || Fail(database, "cannot add a directory's row");
}

bool AddListing(InventoryDatabase& database, const ListingRecord& listing) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(database.Connection, InsertListing, -1, &statement, nullptr) != SQLITE_OK) {
    return Fail(database, "the table listings is not as this command makes it");
  }
  const std::string loaded = UtcNow();
  int status = BindText(statement, 1, listing.Share);
  status |= BindText(statement, 2, loaded);
  status |= BindText(statement, 3, listing.ListedUtc);
  status |= BindTextOrNull(statement, 4, listing.Zone);
  status |= BindCount(statement, 5, listing.Files);
  status |= BindCount(statement, 6, listing.Bytes);
  status |= BindCount(statement, 7, listing.Directories);
  status |= BindCount(statement, 8, listing.UnlistedDirectories);
  status |= BindCount(statement, 9, listing.FlaggedLines);
  status |= sqlite3_bind_int(statement, 10, listing.Complete ? 1 : 0);
  status |= BindTextOrNull(statement, 11, listing.Source);
  status |= BindTextOrNull(statement, 12, listing.Version);
  const bool added = StepDone(statement, status);
  sqlite3_finalize(statement);
  return added || Fail(database, "cannot add the listing's row");
}

bool CommitInventory(InventoryDatabase& database) {
  sqlite3_finalize(database.Insert);
  sqlite3_finalize(database.InsertDirectory);
  database.Insert = nullptr;
  database.InsertDirectory = nullptr;
  if (StopSignal() != 0 || !Run(database, "COMMIT", "cannot commit")) {
    return false;
  }
  if (!database.Made && database.NoWal.empty()) {
    Backfill(database);
  }
  // A new database: WAL mode, once its first load is in (where its shared memory cannot
  // work, the next load finds it so and goes back to a rollback journal).
  if (database.Made) {
    AskForWal(database);
  }
  // A database others may read is closed with no checkpoint: the last connection's
  // checkpoint on close takes the database's exclusive lock, however little it copies,
  // and a reader beginning meanwhile is refused ("database is locked"). The WAL, emptied
  // above, and its index stay beside the database, as they do while any reader is in it.
  if (!database.Made && database.NoWal.empty()) {
    (void)sqlite3_db_config(database.Connection, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  }
  if (sqlite3_close(database.Connection) != SQLITE_OK) {
    return Fail(database, "cannot close the database");
  }
  database.Connection = nullptr;
  return true;
}

void AbandonInventory(InventoryDatabase& database) noexcept {
  if (database.Connection == nullptr) {
    return;
  }
  // The progress handler would end the rollback too while a stop is pending.
  sqlite3_progress_handler(database.Connection, 0, nullptr, nullptr);
  (void)sqlite3_exec(database.Connection, "ROLLBACK", nullptr, nullptr, nullptr);
  Disconnect(database);
}

void RemoveStaleJournals(std::string_view target) {
  const std::size_t slash = target.rfind('/');
  const std::string directory =
      slash == std::string_view::npos ? "." : std::string(target.substr(0, slash + 1));
  const std::string_view base = slash == std::string_view::npos ? target : target.substr(slash + 1);
  // The temporary file's name as output_file.h makes it: the mark, then mkostemp's six
  // characters; sqlite puts its suffix after that.
  const std::string prefix = std::string(".").append(base).append(".unclist-tmp.");
  constexpr std::size_t Unique = 6;
  DIR* stream = ::opendir(directory.c_str());
  if (stream == nullptr) {
    return;
  }
  // One thread reads this directory stream: readdir is safe here (readdir_r is obsolete).
  // cppcheck-suppress readdirCalled
  while (const dirent* entry = ::readdir(stream)) {
    const std::string_view name = entry->d_name;
    if (name.size() <= prefix.size() + Unique || !name.starts_with(prefix)) {
      continue;
    }
    const std::string_view suffix = name.substr(prefix.size() + Unique);
    if (suffix == "-journal" || suffix == "-wal" || suffix == "-shm") {
      (void)::unlinkat(::dirfd(stream), entry->d_name, 0);
    }
  }
  ::closedir(stream);
}

}  // namespace unclist
