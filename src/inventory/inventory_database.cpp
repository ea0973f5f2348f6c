#include "inventory/inventory_database.h"

#include <dirent.h>
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <ctime>
#include <string>

#include "command/decimal.h"
#include "command/stop_signals.h"

namespace unclist {
namespace {

constexpr int BusyMilliseconds = 10000;

// The table's columns and constraints: one row a path in a share; a row with no kind is
// of a line not in the layout.
constexpr const char* TableBody = R"sql((
  share TEXT NOT NULL,
  path TEXT NOT NULL,
  parent TEXT,
  name TEXT,
  extension TEXT,
  kind TEXT CHECK (kind IN ('file', 'directory', 'error')),
  size_bytes INTEGER,
  modified TEXT,
  attributes TEXT,
  error TEXT,
  fault TEXT,
  UNIQUE (share, path)
))sql";

// The columns of the table as the earlier layout made it: no fault, no UNIQUE.
constexpr std::string_view EarlierColumns =
    "share,path,parent,name,extension,kind,size_bytes,modified,attributes,error";

// A table of the earlier layout moved to this one in the run's transaction: its rows in
// their order, the error row of a directory merged into that directory's row, any other
// second row of a share and path left out. The rename leaves the views, which name the
// table, as they are.
constexpr const char* MoveEarlierRows = R"sql(
INSERT INTO entries_moved(share, path, parent, name, extension, kind, size_bytes, modified, attributes, error)
  SELECT share, path, parent, name, extension, kind, size_bytes, modified, attributes, error
  FROM entries WHERE true ORDER BY rowid
  ON CONFLICT(share, path) DO UPDATE SET kind = 'error', error = excluded.error
  WHERE excluded.kind = 'error' AND entries_moved.kind = 'directory';
)sql";
constexpr const char* ReplaceEarlierTable = R"sql(
PRAGMA legacy_alter_table = ON;
DROP TABLE entries;
ALTER TABLE entries_moved RENAME TO entries;
PRAGMA legacy_alter_table = OFF;
)sql";

// The views, each made only when missing, so that a database of an earlier run keeps
// what a user added.
constexpr const char* Views = R"sql(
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

// The index of the time is built after the rows are in: sorting the rows once is faster
// than keeping a tree in order row by row. It goes before the load and comes back after
// it, in the one transaction, and orders the oldest files and finds the cold ones. The
// index of UNIQUE (share, path) is kept as the rows go in, and finds the rows a run
// replaces (an earlier layout's index of the share alone goes). (An index of every parent
// took a second more to build on a million rows than the load of the rows alone.)
constexpr const char* DropIndexes = R"sql(
DROP INDEX IF EXISTS entries_by_share;
DROP INDEX IF EXISTS entries_by_modified;
)sql";
constexpr const char* CreateIndexes = R"sql(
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

// The text, or NULL for an empty one (whose data may be null, which sqlite binds as NULL
// too, against a NOT NULL column).
int BindTextOrNull(sqlite3_stmt* statement, int index, std::string_view text) {
  return text.empty() ? sqlite3_bind_null(statement, index) : BindText(statement, index, text);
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

std::int64_t Count(InventoryDatabase& database, const char* table) {
  sqlite3_stmt* statement = nullptr;
  std::int64_t count = -1;
  const std::string query = std::string("SELECT count(*) FROM ").append(table);
  if (sqlite3_prepare_v2(database.Connection, query.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    count = sqlite3_column_int64(statement, 0);
  }
  sqlite3_finalize(statement);
  return count;
}

// Creates the table when missing, or moves one of the earlier layout to this one.
bool MakeTable(InventoryDatabase& database) {
  std::string columns;
  if (!TableColumns(database, columns)) {
    return false;
  }
  if (columns != EarlierColumns) {
    return Run(database, (std::string("CREATE TABLE IF NOT EXISTS entries") + TableBody).c_str(),
               "cannot create the table entries");
  }
  if (!Run(database, (std::string("CREATE TABLE entries_moved") + TableBody).c_str(),
           "cannot move the table entries to this layout") ||
      !Run(database, MoveEarlierRows, "cannot move the table entries to this layout")) {
    return false;
  }
  database.MovedRows = Count(database, "entries");
  database.MergedRows = database.MovedRows - Count(database, "entries_moved");
  database.Moved = true;
  return Run(database, ReplaceEarlierTable, "cannot move the table entries to this layout");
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
  // A second row of a share and path goes in only as the error of a directory's row.
  return Run(database, "PRAGMA page_size = 16384; PRAGMA cache_size = -65536; BEGIN IMMEDIATE",
             "cannot begin a transaction") &&
         MakeTable(database) && Run(database, Views, "cannot create the views of the table entries") &&
         Run(database, DropIndexes, "cannot set the indexes aside") &&
         Prepare(database,
                 "INSERT INTO entries(share, path, parent, name, extension, kind, size_bytes, modified, "
                 "attributes, error, fault) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11) "
                 "ON CONFLICT(share, path) DO UPDATE SET kind = 'error', error = excluded.error "
                 "WHERE excluded.kind = 'error' AND entries.kind = 'directory'",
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
  if (deleted) {
    database.ShareRowsHeld += static_cast<std::uint64_t>(sqlite3_changes64(database.Connection));
  }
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
  status |= BindTextOrNull(statement, 4, name);
  status |= row.Kind == RowKind::File && row.InLayout ? BindText(statement, 5, Extension(row.Name))
                                                      : sqlite3_bind_null(statement, 5);
  status |= BindTextOrNull(statement, 6, KindText(row));
  std::uint64_t size = 0;
  if (!row.Size.empty() && RowSize(row.Size, size)) {
    status |= sqlite3_bind_int64(statement, 7, static_cast<sqlite3_int64>(size));
  } else {
    status |= sqlite3_bind_null(statement, 7);
  }
  if (!row.DateField.empty()) {
    // Copied by sqlite: the text lives only in this block.
    const std::array<char, IsoTimeWidth> iso = IsoTimeOfField(row.DateField, row.Date);
    status |= sqlite3_bind_text(statement, 8, iso.data(), static_cast<int>(iso.size()), SQLITE_TRANSIENT);
  } else {
    status |= sqlite3_bind_null(statement, 8);
  }
  status |= BindTextOrNull(statement, 9, row.Attributes);
  status |= BindTextOrNull(statement, 10, row.Error);
  if (!row.Fault.empty()) {
    const std::string fault =
        std::string("line ").append(DecimalDigits(row.Line).View()).append(": ").append(row.Fault);
    status |= sqlite3_bind_text64(statement, 11, fault.data(), fault.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } else {
    status |= sqlite3_bind_null(statement, 11);
  }
  const bool inserted = status == SQLITE_OK && sqlite3_step(statement) == SQLITE_DONE;
  sqlite3_reset(statement);
  database.RowLeftOut = inserted && sqlite3_changes64(database.Connection) == 0;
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
