#include "inventory/postgres_database.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "command/decimal.h"
#include "command/stop_signals.h"
#include "inventory/inventory_schema.h"
#include "inventory/postgres_connection.h"

namespace unclist {
namespace {

// COPY bytes are sent in blocks of this size.
constexpr std::size_t CopyBlock = std::size_t{256} * 1024;

// The advisory lock that makers of the schema take in turn, and the first key of each
// share's (its second the share's hash): the bytes "unclist" and "uncl".
constexpr const char* SchemaLock = "SELECT pg_advisory_xact_lock(32973920797668212)";
constexpr const char* ShareLock = "SELECT pg_advisory_xact_lock(1970168684, hashtext($1))";

// Built after the rows are in, once: it orders the oldest files.
constexpr std::string_view ModifiedIndex = "entries_by_modified";
constexpr std::string_view ModifiedIndexOn = "ON entries(modified)";

// The length of a path in characters as sqlite counts them: a byte from 0xC0 up begins a
// character that takes the bytes from 0x80 to 0xBF after it; every other byte is one. (In
// a database of the encoding SQL_ASCII, length() counts bytes.)
constexpr std::string_view LongPaths = R"sql(
  SELECT share, path, characters AS length
  FROM (SELECT share, path,
               length(regexp_replace(path, '([\xc0-\xff])[\x80-\xbf]+', '\1', 'g')) AS characters
        FROM entries) AS measured
  WHERE characters > 256
  ORDER BY characters DESC, share, path)sql";

// The view's SELECT in this engine: the shared text, but for the length of a path.
std::string_view ViewSelect(const ViewDefinition& view) {
  return view.Name == "long_paths" ? LongPaths : view.Select;
}

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

Result Take(PGresult* result) { return {result, &PQclear}; }

bool Fail(PostgresDatabase& database, std::string_view what) {
  database.Failure.assign(what);
  if (database.Connection == nullptr) {
    return false;
  }
  if (PQstatus(database.Connection) == CONNECTION_BAD) {
    database.Failure.assign("the connection to the server was lost (").append(what).append(")");
  }
  const std::string message = PostgresMessage(database.Server, PQerrorMessage(database.Connection));
  if (!message.empty()) {
    database.Failure.append(": ").append(message);
  }
  return false;
}

bool Succeeded(const Result& result, ExecStatusType wanted) {
  return result != nullptr && PQresultStatus(result.get()) == wanted;
}

bool Run(PostgresDatabase& database, const char* statement, std::string_view what) {
  const Result result = Take(PQexec(database.Connection, statement));
  return Succeeded(result, PGRES_COMMAND_OK) || Succeeded(result, PGRES_TUPLES_OK) || Fail(database, what);
}

// One statement with text parameters; its result, or nullptr once Failure says why.
Result RunWith(PostgresDatabase& database, const char* statement,
               std::initializer_list<std::string_view> values, std::string_view what) {
  std::vector<std::string> texts(values.begin(), values.end());
  std::vector<const char*> pointers;
  pointers.reserve(texts.size());
  for (const std::string& text : texts) {
    pointers.push_back(text.c_str());
  }
  Result result = Take(PQexecParams(database.Connection, statement, static_cast<int>(pointers.size()),
                                    nullptr, pointers.data(), nullptr, nullptr, 0));
  if (Succeeded(result, PGRES_COMMAND_OK) || Succeeded(result, PGRES_TUPLES_OK)) {
    return result;
  }
  Fail(database, what);
  return Take(nullptr);
}

// The database is of the encoding and collation that keep and order the listed bytes
// (the collation from pg_database, which every server version has; the setting
// lc_collate is gone from the newer ones).
bool CheckEncoding(PostgresDatabase& database) {
  const Result result = RunWith(database,
                                "SELECT current_setting('server_encoding'), datcollate FROM pg_database"
                                " WHERE datname = current_database()",
                                {}, "cannot read the database's encoding");
  if (result == nullptr) {
    return false;
  }
  const std::string_view encoding = PQgetvalue(result.get(), 0, 0);
  const std::string_view collation = PQgetvalue(result.get(), 0, 1);
  if (encoding == "SQL_ASCII" && (collation == "C" || collation == "POSIX")) {
    return true;
  }
  database.Failure.assign("the database is of the encoding ")
      .append(encoding)
      .append(" and the collation ")
      .append(collation)
      .append(
          ", not SQL_ASCII and C, which keep a name's bytes as listed and order them as sqlite does"
          " (createdb --encoding=SQL_ASCII --locale=C --template=template0 NAME makes one)");
  return false;
}

// Whether the table, index or view is missing; false once Failure says why it cannot be
// told.
bool Missing(PostgresDatabase& database, std::string_view name, bool& missing) {
  const Result found = RunWith(database, "SELECT to_regclass($1) IS NULL", {name}, "cannot read the schema");
  if (found == nullptr) {
    return false;
  }
  missing = std::string_view(PQgetvalue(found.get(), 0, 0)) == "t";
  return true;
}

// Runs "CREATE <what> name <rest>" when name is missing. Asked first: CREATE ... IF NOT
// EXISTS wants the right to create even when there is nothing to create, which a role
// that only loads the rows has not.
bool MakeMissing(PostgresDatabase& database, std::string_view what, std::string_view name,
                 std::string_view rest) {
  bool missing = false;
  if (!Missing(database, name, missing)) {
    return false;
  }
  if (!missing) {
    return true;
  }
  const std::string statement =
      std::string("CREATE ").append(what).append(" ").append(name).append(" ").append(rest);
  return Run(database, statement.c_str(), std::string("cannot create the ").append(name));
}

bool MakeTable(PostgresDatabase& database, std::string_view name, std::string_view body) {
  return MakeMissing(database, "TABLE", name, body);
}

// The columns that the table entries gained last, added to a table made before them.
bool AddColumns(PostgresDatabase& database) {
  for (const AddedColumn& column : EntriesAddedColumns()) {
    const Result found = RunWith(database,
                                 "SELECT count(*) FROM information_schema.columns WHERE table_schema = "
                                 "current_schema() AND table_name = 'entries' AND column_name = $1",
                                 {column.Name}, "cannot read the columns of the table entries");
    if (found == nullptr) {
      return false;
    }
    if (std::string_view(PQgetvalue(found.get(), 0, 0)) != "0") {
      continue;
    }
    const std::string statement =
        std::string("ALTER TABLE entries ADD COLUMN ").append(column.Name).append(" ").append(column.Type);
    if (!Run(database, statement.c_str(), "cannot add a column to the table entries")) {
      return false;
    }
  }
  return true;
}

// The views, each made only when missing: a view made again would take a lock that
// keeps readers out, and would undo what a user changed.
bool MakeViews(PostgresDatabase& database) {
  for (const ViewDefinition& view : InventoryViews()) {
    if (!MakeMissing(database, "VIEW", view.Name, std::string("AS").append(ViewSelect(view)))) {
      return false;
    }
  }
  return true;
}

// What is missing of the tables and views, in a transaction of its own.
bool MakeSchema(PostgresDatabase& database) {
  return Run(database, "BEGIN", "cannot begin a transaction") &&
         Run(database, SchemaLock, "cannot lock the schema") &&
         MakeTable(database, "entries", EntriesTableBody()) && AddColumns(database) &&
         MakeTable(database, "directories", DirectoriesTableBody()) &&
         MakeTable(database, "listings", ListingsTableBody(SqlEngine::Postgres)) &&
         MakeMissing(database, "INDEX", ModifiedIndex, ModifiedIndexOn) && MakeViews(database) &&
         Run(database, "COMMIT", "cannot commit the schema");
}

bool SendCopy(PostgresDatabase& database) {
  if (database.Copy.empty()) {
    return true;
  }
  if (PQputCopyData(database.Connection, database.Copy.data(), static_cast<int>(database.Copy.size())) != 1) {
    return Fail(database, "cannot send the rows");
  }
  database.Copy.clear();
  return true;
}

// Ends the open COPY and reads its result.
bool EndCopy(PostgresDatabase& database, std::string_view what) {
  AppendCopyTrailer(database.Copy);
  if (!SendCopy(database) || PQputCopyEnd(database.Connection, nullptr) != 1) {
    return Fail(database, "cannot send the rows");
  }
  const Result copied = Take(PQgetResult(database.Connection));
  if (!Succeeded(copied, PGRES_COMMAND_OK)) {
    return Fail(database, what);
  }
  while (PGresult* rest = PQgetResult(database.Connection)) {
    PQclear(rest);
  }
  return true;
}

constexpr std::uint16_t DirectoryColumns = 18;
constexpr const char* CopyDirectories =
    "COPY directories (share, path, parent, depth, files, bytes, subdirectories, subtree_files, "
    "subtree_bytes, "
    "subtree_directories, newest_utc, oldest_utc, bytes_within_year, bytes_one_to_three_years, "
    "bytes_over_three_years, bytes_undated, unlisted, error) FROM STDIN (FORMAT binary)";

void AppendTextOrNull(std::string& copy, std::string_view text) {
  if (text.empty()) {
    AppendCopyNull(copy);
  } else {
    AppendCopyText(copy, text);
  }
}

// The COPY bytes gathered, to the end of the staged file.
bool WriteStaged(PostgresDatabase& database) {
  std::string_view bytes = database.Copy;
  while (!bytes.empty()) {
    const ssize_t written = ::write(database.Staged, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      database.Failure.assign("cannot stage the rows in a file: ").append(std::strerror(errno));
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  database.Copy.clear();
  return true;
}

// The staged file, from its start, into the open COPY.
bool SendStaged(PostgresDatabase& database) {
  std::vector<char> block(CopyBlock);
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(database.Staged, block.data(), block.size(), at);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      database.Failure.assign("cannot read the staged rows: ").append(std::strerror(errno));
      return false;
    }
    if (got == 0) {
      return true;
    }
    if (StopSignal() != 0) {
      database.Failure.assign("stopped");
      return false;
    }
    if (PQputCopyData(database.Connection, block.data(), static_cast<int>(got)) != 1) {
      return Fail(database, "cannot send the rows");
    }
    at += got;
  }
}

// The row's fields, in the table's order: the text of the views into row and scratch, or
// NULL; a size as its 8 big-endian bytes, as the binary form has it.
struct EntryFields {
  std::array<std::string_view, EntryColumns> Values;
  std::array<bool, EntryColumns> Null{};
};

void SetField(EntryFields& fields, std::size_t column, std::string_view value, bool null = false) {
  fields.Values[column] = value;
  fields.Null[column] = null;
}

// Fills fields from row; the texts it makes live in path, iso, size and fault.
struct FieldTexts {
  std::string Fault;
  std::array<char, IsoTimeWidth> Iso{};
  std::string Size;
};

void RowFields(const InventoryRow& row, std::string& path, FieldTexts& texts, EntryFields& fields) {
  path.assign(row.Share).append(row.Directory);
  std::string_view parent;
  std::string_view name = row.Name;
  bool hasParent = true;
  if (row.Kind == RowKind::Error) {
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
  SetField(fields, 0, row.Share);
  SetField(fields, 1, path);
  SetField(fields, 2, parent, !hasParent);
  SetField(fields, 3, name, name.empty());
  SetField(fields, 4, Extension(row.Name), !(row.Kind == RowKind::File && row.InLayout));
  SetField(fields, 5, KindText(row), KindText(row).empty());
  std::uint64_t size = 0;
  texts.Size.clear();
  if (!row.Size.empty() && RowSize(row.Size, size)) {
    AppendCopyBigint(texts.Size, static_cast<std::int64_t>(size));
    SetField(fields, 6, std::string_view(texts.Size).substr(4));
  } else {
    SetField(fields, 6, {}, true);
  }
  if (!row.DateField.empty()) {
    texts.Iso = IsoTimeOfField(row.DateField, row.Date);
    SetField(fields, 7, std::string_view(texts.Iso.data(), texts.Iso.size()));
  } else {
    SetField(fields, 7, {}, true);
  }
  SetField(fields, 8, row.Attributes, row.Attributes.empty());
  SetField(fields, 9, row.Error, row.Error.empty());
  if (!row.Fault.empty()) {
    texts.Fault.assign("line ").append(DecimalDigits(row.Line).View()).append(": ").append(row.Fault);
    SetField(fields, 10, texts.Fault);
  } else {
    SetField(fields, 10, {}, true);
  }
  SetField(fields, 11, row.ModifiedUtc, row.ModifiedUtc.empty());
}

constexpr const char* CopyEntries =
    "COPY entries (share, path, parent, name, extension, kind, size_bytes, modified, attributes, error, "
    "fault, "
    "modified_utc) FROM STDIN (FORMAT binary)";

// sqlite's rule for a second row of a path: left out, but for the error row of a directory,
// whose error its row takes.
constexpr const char* InsertHeld =
    "INSERT INTO entries (share, path, parent, name, extension, kind, size_bytes, modified, attributes, "
    "error, "
    "fault, modified_utc) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12) "
    "ON CONFLICT (share, path) DO UPDATE SET kind = 'error', error = excluded.error "
    "WHERE excluded.kind = 'error' AND entries.kind = 'directory'";

// Adds one held row; inserted says whether it went in (or merged).
bool AddHeld(PostgresDatabase& database, const HeldEntry& held, bool& inserted) {
  std::array<const char*, EntryColumns> values{};
  std::array<int, EntryColumns> lengths{};
  std::array<int, EntryColumns> formats{};
  for (std::size_t column = 0; column < EntryColumns; ++column) {
    values[column] = held.Null[column] ? nullptr : held.Values[column].data();
    lengths[column] = static_cast<int>(held.Values[column].size());
    formats[column] = 1;  // binary: text as its bytes, the size as its 8 bytes
  }
  const Result result = Take(PQexecParams(database.Connection, InsertHeld, static_cast<int>(EntryColumns),
                                          nullptr, values.data(), lengths.data(), formats.data(), 0));
  if (!Succeeded(result, PGRES_COMMAND_OK)) {
    return Fail(database, "cannot add a row");
  }
  inserted = std::string_view(PQcmdTuples(result.get())) != "0";
  return true;
}

}  // namespace

bool ConnectInventory(PostgresDatabase& database, const std::string& connection) {
  if (!ConnectPostgres(database.Server, connection, "unclist-inventory", database.Failure)) {
    return false;
  }
  database.Connection = database.Server.Connection;
  return CheckEncoding(database) && MakeSchema(database);
}

bool StagePostgresRows(PostgresDatabase& database, std::string_view share, const std::string& directory) {
  database.Share.assign(share);
  // Unlinked as soon as it is made: no end of the run leaves it behind.
  std::string name = directory + "/.unclist-postgres-rows.XXXXXX";
  database.Staged = ::mkostemp(name.data(), O_CLOEXEC);
  if (database.Staged < 0) {
    database.Failure.assign("cannot make a file in ")
        .append(directory)
        .append(": ")
        .append(std::strerror(errno));
    return false;
  }
  (void)::unlink(name.c_str());
  AppendCopyHeader(database.Copy);
  return true;
}

bool AddPostgresRow(PostgresDatabase& database, const InventoryRow& row) {
  static FieldTexts texts;
  EntryFields fields;
  RowFields(row, database.Scratch, texts, fields);
  if (MarkPathSeen(database.Seen, database.Scratch)) {
    HeldEntry& held = database.Held.emplace_back();
    for (std::size_t column = 0; column < EntryColumns; ++column) {
      held.Values[column].assign(fields.Values[column]);
      held.Null[column] = fields.Null[column];
    }
    held.Line = row.Line;
    return true;
  }
  std::string& copy = database.Copy;
  AppendCopyFieldCount(copy, static_cast<std::uint16_t>(EntryColumns));
  for (std::size_t column = 0; column < EntryColumns; ++column) {
    if (fields.Null[column]) {
      AppendCopyNull(copy);
    } else {
      AppendCopyText(copy, fields.Values[column]);
    }
  }
  return copy.size() < CopyBlock || WriteStaged(database);
}

bool BeginPostgresReplacement(PostgresDatabase& database) {
  bool begun = Run(database, "BEGIN", "cannot begin the load");
  if (!begun && PQstatus(database.Connection) == CONNECTION_BAD && StopSignal() == 0) {
    // The connection went while the listing was read (a server restarted, an idle
    // connection dropped on the way): the rows are staged, so a new one is tried, once.
    PQreset(database.Connection);
    if (PQstatus(database.Connection) != CONNECTION_OK) {
      return Fail(database, "cannot connect to the server again");
    }
    begun = Run(database, "BEGIN", "cannot begin the load");
  }
  return begun && RunWith(database, ShareLock, {database.Share}, "cannot lock the share") != nullptr;
}

bool CountPostgresShareRows(PostgresDatabase& database, std::uint64_t& count) {
  const Result counted = RunWith(database, "SELECT count(*) FROM entries WHERE share = $1", {database.Share},
                                 "cannot count the share's rows");
  return counted != nullptr &&
         ReadDecimal(PQgetvalue(counted.get(), 0, 0), count, LargestSize) == DecimalRead::Fits;
}

bool FilePostgresRows(PostgresDatabase& database, const LeftOutSink& leftOut) {
  // The trailer goes after the file, as EndCopy ends every COPY.
  if (!WriteStaged(database) ||
      RunWith(database, "DELETE FROM directories WHERE share = $1", {database.Share},
              "cannot delete the share's rows") == nullptr ||
      RunWith(database, "DELETE FROM entries WHERE share = $1", {database.Share},
              "cannot delete the share's rows") == nullptr) {
    return false;
  }
  const Result copy = Take(PQexec(database.Connection, CopyEntries));
  if (!Succeeded(copy, PGRES_COPY_IN)) {
    return Fail(database, "cannot copy the rows into the table entries");
  }
  if (!SendStaged(database) || !EndCopy(database, "cannot copy the rows into the table entries")) {
    return false;
  }
  for (const HeldEntry& held : database.Held) {
    bool inserted = false;
    if (StopSignal() != 0 || !AddHeld(database, held, inserted)) {
      return false;
    }
    if (!inserted && leftOut) {
      leftOut(held.Line, held.Values[1]);
    }
  }
  database.Held.clear();
  return true;
}

bool BeginPostgresDirectories(PostgresDatabase& database) {
  const Result copy = Take(PQexec(database.Connection, CopyDirectories));
  if (!Succeeded(copy, PGRES_COPY_IN)) {
    return Fail(database, "cannot copy the rows into the table directories");
  }
  AppendCopyHeader(database.Copy);
  return true;
}

bool AddPostgresDirectory(PostgresDatabase& database, const DirectoryTotalsRow& row) {
  std::string& copy = database.Copy;
  AppendCopyFieldCount(copy, DirectoryColumns);
  AppendCopyText(copy, row.Share);
  AppendCopyText(copy, row.Path);
  AppendTextOrNull(copy, row.Parent);
  AppendCopyInteger(copy, static_cast<std::int32_t>(row.Depth));
  for (const std::uint64_t count : {row.Files, row.Bytes, row.Subdirectories, row.SubtreeFiles,
                                    row.SubtreeBytes, row.SubtreeDirectories}) {
    AppendCopyBigint(copy, static_cast<std::int64_t>(count));
  }
  AppendTextOrNull(copy, row.NewestUtc);
  AppendTextOrNull(copy, row.OldestUtc);
  for (const std::uint64_t bytes :
       {row.BytesWithinYear, row.BytesOneToThreeYears, row.BytesOverThreeYears, row.BytesUndated}) {
    AppendCopyBigint(copy, static_cast<std::int64_t>(bytes));
  }
  AppendCopyInteger(copy, row.Unlisted ? 1 : 0);
  if (row.Unlisted) {
    AppendCopyText(copy, row.Error);
  } else {
    AppendCopyNull(copy);
  }
  return copy.size() < CopyBlock || SendCopy(database);
}

bool EndPostgresDirectories(PostgresDatabase& database) {
  return EndCopy(database, "cannot copy the rows into the table directories");
}

bool AddPostgresListing(PostgresDatabase& database, const ListingRecord& listing) {
  const DecimalDigits files(listing.Files);
  const DecimalDigits bytes(listing.Bytes);
  const DecimalDigits directories(listing.Directories);
  const DecimalDigits unlisted(listing.UnlistedDirectories);
  const DecimalDigits flagged(listing.FlaggedLines);
  // loaded_utc: the time the transaction began, which its commit follows by moments.
  return RunWith(
             database,
             "INSERT INTO listings (share, loaded_utc, listed_utc, zone, files, bytes, directories, "
             "unlisted_directories, flagged_lines, complete, source, version) VALUES ($1, "
             "to_char(clock_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'), $2, "
             "NULLIF($3, ''), $4, $5, $6, $7, $8, $9, $10, $11)",
             {listing.Share, listing.ListedUtc, listing.Zone, files.View(), bytes.View(), directories.View(),
              unlisted.View(), flagged.View(), listing.Complete ? "1" : "0", listing.Source, listing.Version},
             "cannot add the load to the table listings") != nullptr;
}

bool CommitPostgresInventory(PostgresDatabase& database) {
  if (StopSignal() != 0 || !Run(database, "COMMIT", "cannot commit")) {
    return false;
  }
  ClosePostgres(database.Server);
  database.Connection = nullptr;
  return true;
}

void AbandonPostgresInventory(PostgresDatabase& database) noexcept {
  // The server rolls back the transaction of a connection that ends.
  ClosePostgres(database.Server);
  database.Connection = nullptr;
  if (database.Staged >= 0) {
    ::close(database.Staged);
    database.Staged = -1;
  }
}

}  // namespace unclist
