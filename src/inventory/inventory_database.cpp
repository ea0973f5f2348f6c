#include "inventory/inventory_database.h"

#include <sqlite3.h>

#include <array>
#include <ctime>

#include "command/stop_signals.h"

namespace unclist {
namespace {

constexpr int BusyMilliseconds = 10000;

// The schema, each statement made only when missing, so that a database of an earlier
// run keeps its rows and what a user added.
constexpr const char* Schema = R"sql(
CREATE TABLE IF NOT EXISTS entries(
  share TEXT NOT NULL,
  path TEXT NOT NULL,
  parent TEXT,
  name TEXT NOT NULL,
  extension TEXT,
  kind TEXT NOT NULL CHECK (kind IN ('file', 'directory', 'error')),
  size_bytes INTEGER,
  modified TEXT,
  attributes TEXT,
  error TEXT
);
CREATE VIEW IF NOT EXISTS space_by_top_directory AS
  SELECT share, top_directory, count(*) AS files, sum(size_bytes) AS bytes
  FROM (SELECT share, size_bytes,
               CASE WHEN instr(rest, '\') > 0 THEN substr(rest, 1, instr(rest, '\') - 1) END
                 AS top_directory
        FROM (SELECT share, size_bytes, substr(path, length(share) + 2) AS rest
              FROM entries WHERE kind = 'file'))
  GROUP BY share, top_directory
  ORDER BY share, bytes DESC;
CREATE VIEW IF NOT EXISTS oldest_files AS
  SELECT share, path, size_bytes, modified FROM entries
  WHERE kind = 'file' AND modified IS NOT NULL
  ORDER BY modified, path;
CREATE VIEW IF NOT EXISTS space_by_extension AS
  SELECT share, lower(extension) AS extension, count(*) AS files, sum(size_bytes) AS bytes
  FROM entries WHERE kind = 'file'
  GROUP BY share, lower(extension)
  ORDER BY share, bytes DESC;
CREATE VIEW IF NOT EXISTS unlisted_directories AS
  SELECT share, path, error FROM entries WHERE kind = 'error' ORDER BY share, path;
)sql";

// The indexes are built after the rows are in: sorting the rows once is faster than
// keeping a tree in order row by row. They go before the load and come back after it,
// all in the one transaction. The share's finds the rows a run replaces; the time's
// orders the oldest files and finds the cold ones. (An index of every parent took a
// second more to build on a million rows than the load of the rows alone.)
constexpr const char* DropIndexes = R"sql(
DROP INDEX IF EXISTS entries_by_share;
DROP INDEX IF EXISTS entries_by_modified;
)sql";
constexpr const char* CreateIndexes = R"sql(
CREATE INDEX entries_by_share ON entries(share);
CREATE INDEX entries_by_modified ON entries(modified);
)sql";

// sqlite asks every few thousand steps of a statement; a deferred stop signal ends it.
int StopRequested(void* /*unused*/) { return StopSignal() != 0 ? 1 : 0; }

// While another connection holds the database: tries again every 10 ms, for at most
// BusyMilliseconds, and not at all once a stop signal is deferred.
int WaitForLock(void* /*unused*/, int tries) {
  if (StopSignal() != 0 || tries * 10 >= BusyMilliseconds) {
    return 0;
  }
  timespec delay{0, 10000000L};  // 10 ms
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

bool Prepare(InventoryDatabase& database, const char* statement, sqlite3_stmt*& prepared) {
  return sqlite3_prepare_v3(database.Connection, statement, -1, SQLITE_PREPARE_PERSISTENT, &prepared,
                            nullptr) == SQLITE_OK ||
         Fail(database, "the table entries is not as this command makes it");
}

int BindText(sqlite3_stmt* statement, int index, std::string_view text) {
  return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

std::string_view KindText(RowKind kind) noexcept {
  switch (kind) {
    case RowKind::File: return "file";
    case RowKind::Directory: return "directory";
    case RowKind::Error: return "error";
  }
  return "file";
}

}  // namespace

bool BeginInventory(InventoryDatabase& database, const std::string& path) {
  // A relative name is given as ./NAME, so that no name is taken for a URI or for the
  // in-memory database: the file of that name is opened, whatever the name holds.
  const std::string name = !path.empty() && path.front() == '/' ? path : "./" + path;
  if (sqlite3_open_v2(name.c_str(), &database.Connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                      nullptr) != SQLITE_OK) {
    return Fail(database, "cannot open the database");
  }
  sqlite3_extended_result_codes(database.Connection, 1);
  sqlite3_busy_handler(database.Connection, WaitForLock, nullptr);
  sqlite3_progress_handler(database.Connection, 4096, StopRequested, nullptr);
  // A new database's pages of 16 KiB take fewer writes than the default 4 KiB; the cache
  // of 64 MiB holds the index sorts of a million rows.
  return Run(database, "PRAGMA page_size = 16384; PRAGMA cache_size = -65536; BEGIN IMMEDIATE",
             "cannot begin a transaction") &&
         Run(database, Schema, "cannot create the table entries and its views") &&
         Run(database, DropIndexes, "cannot set the indexes aside") &&
         Prepare(database,
                 "INSERT INTO entries(share, path, parent, name, extension, kind, size_bytes, modified, "
                 "attributes, error) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                 database.Insert) &&
         Prepare(database, "DELETE FROM entries WHERE share = ?1", database.Delete);
}

bool ReplaceShare(InventoryDatabase& database, std::string_view share) {
  for (const std::string& replaced : database.Replaced) {
    if (replaced == share) {
      return true;
    }
  }
  database.Replaced.emplace_back(share);
  sqlite3_stmt* const statement = database.Delete;
  const bool deleted = BindText(statement, 1, share) == SQLITE_OK && sqlite3_step(statement) == SQLITE_DONE;
  sqlite3_reset(statement);
  return deleted || Fail(database, "cannot delete the share's rows");
}

bool AddInventoryRow(InventoryDatabase& database, const InventoryRow& row) {
  // Scratch holds the path; the parent is a prefix of it.
  std::string& path = database.Scratch;
  path.assign(row.Share).append(row.Directory);
  std::string_view parent;
  std::string_view name = row.Name;
  bool hasParent = true;
  if (row.Kind == RowKind::Error) {
    // The directory's own path: its parent is the path up to its last backslash.
    const std::size_t cut = row.Directory.rfind('\\');
    if (cut == std::string_view::npos) {
      hasParent = false;  // the share root itself
    } else {
      parent = std::string_view(path).substr(0, row.Share.size() + cut);
      name = row.Directory.substr(cut + 1);
    }
  } else {
    path.append("\\").append(row.Name);
    parent = std::string_view(path).substr(0, row.Share.size() + row.Directory.size());
  }
  sqlite3_stmt* const statement = database.Insert;
  int status = BindText(statement, 1, row.Share);
  status |= BindText(statement, 2, path);
  status |= hasParent ? BindText(statement, 3, parent) : sqlite3_bind_null(statement, 3);
  status |= BindText(statement, 4, name);
  status |= row.Kind == RowKind::File ? BindText(statement, 5, Extension(row.Name))
                                      : sqlite3_bind_null(statement, 5);
  status |= BindText(statement, 6, KindText(row.Kind));
  std::uint64_t size = 0;
  if (row.Kind != RowKind::Error && SizeValue(row.Size, size)) {
    status |= sqlite3_bind_int64(statement, 7, static_cast<sqlite3_int64>(size));
  } else {
    status |= sqlite3_bind_null(statement, 7);
  }
  if (!row.DateField.empty()) {
    // Copied by sqlite: the text lives only in this block.
    const std::array<char, IsoTimeWidth> iso = IsoTimeOfField(row.DateField);
    status |= sqlite3_bind_text(statement, 8, iso.data(), static_cast<int>(iso.size()), SQLITE_TRANSIENT);
  } else {
    status |= sqlite3_bind_null(statement, 8);
  }
  status |=
      row.Kind == RowKind::Error ? sqlite3_bind_null(statement, 9) : BindText(statement, 9, row.Attributes);
  status |=
      row.Kind == RowKind::Error ? BindText(statement, 10, row.Error) : sqlite3_bind_null(statement, 10);
  const bool inserted = status == SQLITE_OK && sqlite3_step(statement) == SQLITE_DONE;
  sqlite3_reset(statement);
  return inserted || Fail(database, "cannot add a row");
}

bool FinishInventory(InventoryDatabase& database) {
  sqlite3_finalize(database.Insert);
  sqlite3_finalize(database.Delete);
  database.Insert = nullptr;
  database.Delete = nullptr;
  if (!Run(database, CreateIndexes, "cannot build the indexes") || StopSignal() != 0 ||
      !Run(database, "COMMIT", "cannot commit")) {
    return false;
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
  sqlite3_finalize(database.Insert);
  sqlite3_finalize(database.Delete);
  database.Insert = nullptr;
  database.Delete = nullptr;
  // The progress handler would end the rollback too while a stop is pending.
  sqlite3_progress_handler(database.Connection, 0, nullptr, nullptr);
  (void)sqlite3_exec(database.Connection, "ROLLBACK", nullptr, nullptr, nullptr);
  (void)sqlite3_close(database.Connection);
  database.Connection = nullptr;
}

}  // namespace unclist
