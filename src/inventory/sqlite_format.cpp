// --sqlite DB: the share's rows in the table entries of the sqlite database DB
// (inventory_database.h), its directories in the table directories and the load in the
// table listings, replacing the rows it had there in one transaction, and only from a
// complete listing with no line flagged (--commit-flagged: flagged lines too); otherwise
// they stay as they were. A database that is not there yet is made beside its name and
// renamed to it once its transaction is committed, so that a failed run leaves no
// database behind.
//
// While the listing is read, nothing of the database is locked: the rows are staged in a
// file beside it (staged_rows.h) and the directories counted (directory_totals.h). At the
// end of the input one write transaction takes the lock (waiting up to --busy-timeout for
// another load's commit), deletes the share's rows and writes the staged ones.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "command/command.h"
#include "command/decimal.h"
#include "command/output_file.h"
#include "command/stop_signals.h"
#include "inventory/database_load.h"
#include "inventory/directory_totals.h"
#include "inventory/inventory_database.h"
#include "inventory/inventory_format.h"
#include "inventory/inventory_run.h"
#include "inventory/staged_rows.h"

namespace unclist {
namespace {

struct SqliteOutput {
  std::string Name;  // DB, as given
  bool CommitFlagged = false;
  InventoryDatabase Database;
  OutputFile Created;  // the temporary file of a database that was not there
  // Held while a database that was not there is made: two runs making one new database
  // would each rename theirs over the other's, and one share's rows would be lost.
  OutputLock CreationLock;
  StagedRows Staged;
  DirectoryTotals Totals;
  std::string Share;      // the share whose rows are staged
  LoadSource Source;      // when and from what the listing came
  LoadCounts Counts;      // the staged rows' files and their bytes, and the flagged rows
  bool Deferred = false;  // the database was not there at the start: opened at the end
};

SqliteOutput Sqlite;  // the one run of the process

constexpr int LockStepMilliseconds = 10;

// Ends the command before anything was made.
[[noreturn]] void Refuse(std::initializer_list<std::string_view> parts) {
  UnlockOutputFile(Sqlite.CreationLock);
  Fatal(parts);
}

// Refuses a name that is not a database before anything is made beside it: only a regular
// file, or a name that is not there, is one.
void ExamineName() {
  const std::string& name = Sqlite.Name;
  const std::string refusal = ExamineOutputTarget(name).Refusal;
  if (!refusal.empty()) {
    Refuse({"cannot use ", name, " as a database: ", refusal});
  }
  struct stat existing {};
  if (::stat(name.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
    Refuse({"cannot use ", name, " as a database: it is a directory"});
  }
}

bool DatabaseThere() {
  struct stat existing {};
  return ::stat(Sqlite.Name.c_str(), &existing) == 0;
}

// With the lock of the database's making held: what a run ended by SIGKILL left goes, and
// the database is opened if it is there by then (made by a run that has just finished),
// else its temporary file made. The path to open; "" after a failure, named.
std::string MadePath() {
  const std::string& name = Sqlite.Name;
  RemoveStaleTemporaries(name);
  RemoveStaleJournals(name);
  if (DatabaseThere()) {
    UnlockOutputFile(Sqlite.CreationLock);
    return name;
  }
  if (!OpenOutputFile(Sqlite.Created, name)) {
    Message({"cannot make the database ", name, ": ", OutputFileFailure(Sqlite.Created, errno)});
    UnlockOutputFile(Sqlite.CreationLock);
    return {};
  }
  return Sqlite.Created.Temporary;
}

// At the end of the input, for a database that another run was making at the start: the lock of its
// making, waited for as a load waits for another's commit, then MadePath.
std::string MakingPath() {
  const std::string& name = Sqlite.Name;
  for (int waited = 0; !LockOutputFile(Sqlite.CreationLock, name); waited += LockStepMilliseconds) {
    if (errno != EWOULDBLOCK) {
      Message({"cannot lock the database ", name, ": ", std::strerror(errno)});
      return {};
    }
    if (waited >= Sqlite.Database.BusyMilliseconds || StopSignal() != 0) {
      if (StopSignal() == 0) {
        Message(
            {"another run is making the database ", name, " past --busy-timeout: try again when it is done"});
      }
      return {};
    }
    timespec delay{0, LockStepMilliseconds * 1000000L};
    (void)::nanosleep(&delay, nullptr);
  }
  return MadePath();
}

// The directory of path, for the files staged beside it.
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// Why the database keeps a rollback journal, once it is known; said once.
void SayNoWal() {
  static bool said = false;
  if (!said && !Sqlite.Database.NoWal.empty()) {
    said = true;
    Message({Sqlite.Name, ": ", Sqlite.Database.NoWal});
  }
}

// What opening the database changed of an earlier layout, said once.
void SayMigration(const InventoryDatabase& database) {
  if (database.Moved) {
    Message(
        {"the table entries of ", Sqlite.Name,
         " was of an earlier layout (no fault column, no UNIQUE (share, path)) and is moved to this one: ",
         DecimalDigits(static_cast<std::uint64_t>(database.MovedRows)).View(), " rows, of which ",
         DecimalDigits(static_cast<std::uint64_t>(database.MergedRows)).View(),
         " repeated a share and path (a directory's error row merged into its row)"});
  }
  if (database.Moved || database.Migrated) {
    Message({"the database ", Sqlite.Name,
             " is migrated to this layout: the column modified_utc added (NULL in the rows it held), and ",
             DecimalDigits(static_cast<std::uint64_t>(database.MigratedDirectories)).View(),
             " rows of the table directories computed from its rows (undated)"});
  }
}

// Opens the database, or the temporary file of one that is not there yet, and makes or
// migrates its schema; false after a failure, named.
bool OpenDatabase(const std::string& path) {
  if (!OpenInventory(Sqlite.Database, path, !Sqlite.Created.Temporary.empty())) {
    if (StopSignal() == 0) {
      Message({Sqlite.Name, ": ", Sqlite.Database.Failure});
    }
    return false;
  }
  SayNoWal();
  SayMigration(Sqlite.Database);
  return true;
}

// A database that is there is opened and its schema checked before the input is read. One
// that is not is made by the run that takes the lock of its making (output_file.h) first,
// as a temporary file beside it, renamed once committed; a run that finds the lock held
// reads its input all the same and waits for it at the end, then adds its share to what the
// other made (MakingPath). The file of the staged rows goes beside it.
bool Start(InventoryRun& /*run*/, const FormatArguments& arguments) {
  Sqlite.Name = arguments.File;
  Sqlite.CommitFlagged = arguments.CommitFlagged;
  if (arguments.BusyMilliseconds >= 0) {
    Sqlite.Database.BusyMilliseconds = arguments.BusyMilliseconds;
  }
  ExamineName();
  Sqlite.Source = NoteLoadSource();
  std::string path = Sqlite.Name;
  if (!DatabaseThere()) {
    if (!LockOutputFile(Sqlite.CreationLock, Sqlite.Name)) {
      if (errno != EWOULDBLOCK) {
        Refuse({"cannot lock the database ", Sqlite.Name, ": ", std::strerror(errno)});
      }
      Sqlite.Deferred = true;
    } else if ((path = MadePath()).empty()) {
      return false;
    }
  }
  if (!Sqlite.Deferred && !OpenDatabase(path)) {
    return false;
  }
  if (!StartStagedRows(Sqlite.Staged, DirectoryOf(Sqlite.Name))) {
    Message({Sqlite.Name, ": ", Sqlite.Staged.Failure});
    return false;
  }
  return true;
}

void Begin(InventoryRun& /*run*/) {}

// The first share's rows are staged; another share's header makes the listing one that
// replaces no rows (the check names it), and its rows are not kept.
bool Share(InventoryRun& run, std::string_view share) {
  if (!Sqlite.Share.empty()) {
    return true;
  }
  Sqlite.Share.assign(share);
  if (!StartDirectoryTotals(Sqlite.Totals, share, Sqlite.Source.ListedUtc, DirectoryOf(Sqlite.Name))) {
    Stop(run, {Sqlite.Totals.Failure});
    return false;
  }
  return true;
}

void Directory(InventoryRun& /*run*/) {}

// A row staged and counted. A size that sqlite cannot hold goes as NULL, flagged.
void Row(InventoryRun& run, InventoryRow& row, bool /*held*/) {
  std::uint64_t size = 0;
  const bool sized = SizeOfRow(run, row, size);
  if (!sized && row.Fault.empty()) {
    row.Fault = "a size of more than 2^63 - 1 bytes";
  }
  if (row.Share != Sqlite.Share) {
    return;
  }
  if (!StageRow(Sqlite.Staged, row, sized && !row.Size.empty(), size)) {
    Stop(run, {Sqlite.Staged.Failure});
    return;
  }
  AddToDirectoryTotals(Sqlite.Totals, row);
  CountLoadRow(Sqlite.Counts, row, sized, size);
}

void Abandon(InventoryRun& /*run*/) {
  AbandonInventory(Sqlite.Database);
  CloseStagedRows(Sqlite.Staged);
  CloseDirectoryTotals(Sqlite.Totals);
  DiscardOutputFile(Sqlite.Created);
  UnlockOutputFile(Sqlite.CreationLock);
}

// The rows the share had in the database, counted as the replacement began.
std::uint64_t RowsHeld() { return Sqlite.Database.ShareRowsHeld; }

// Whether the run's rows replace the share's: only those of a complete listing with no
// line flagged (with --commit-flagged, none but a header fault); those of a share the
// client could not list at all only in a database that holds none of that share's rows.
// Otherwise says why, and what stays as it was. (A second row of a path, which the table
// cannot hold, is named, but the listing is as good as the client could give it.)
bool ReplacesRows(const InventoryRun& run) {
  const std::string_view why = WhyNotReplaced(run, Sqlite.CommitFlagged, RowsHeld);
  if (why.empty()) {
    return true;
  }
  const std::uint64_t held = RowsHeld();
  const std::string_view share = run.Share.empty() ? std::string_view("the share") : run.Share;
  if (!Sqlite.Created.Temporary.empty()) {
    Message({why, ": the database ", Sqlite.Name, " is not made"});
  } else if (held == 0) {
    Message({why, ": nothing is filed for ", share, " in ", Sqlite.Name});
  } else {
    Message({why, ": the ", DecimalDigits(held).View(), " rows of ", share, " in ", Sqlite.Name,
             " are kept as they were"});
  }
  return false;
}

// The staged rows into the table; a second row of a share and path is named and counted.
bool WriteEntries(InventoryRun& run) {
  InventoryDatabase& database = Sqlite.Database;
  if (!ReplaceShareRows(database, Sqlite.Share)) {
    return false;
  }
  if (!RewindStagedRows(Sqlite.Staged)) {
    database.Failure = Sqlite.Staged.Failure;
    return false;
  }
  StagedRow row;
  while (NextStagedRow(Sqlite.Staged, row)) {
    bool leftOut = false;
    if (!AddStagedRow(database, Sqlite.Share, row, leftOut)) {
      return false;
    }
    if (leftOut && ++run.Faults.LeftOut <= LinesNamed) {
      Message({"line ", DecimalDigits(row.Line).View(), ": a second row of the path ",
               ShownText(std::string(Sqlite.Share).append(row.Below)), ", left out of the table"});
    }
  }
  if (!Sqlite.Staged.Failure.empty()) {
    database.Failure = Sqlite.Staged.Failure;
    return false;
  }
  return true;
}

// The rows, the directories and the listing's row, in the transaction begun.
bool WriteLoad(InventoryRun& run) {
  InventoryDatabase& database = Sqlite.Database;
  bool repeated = false;
  if (!WriteEntries(run) || !KeyNewTable(database, repeated) || (repeated && !WriteEntries(run))) {
    return false;
  }
  ListingRecord listing;
  const bool written = WriteDirectoryTotals(Sqlite.Totals, [&](const DirectoryTotalsRow& row) {
    CountListingDirectory(listing, row);
    return AddDirectoryRow(database, row);
  });
  if (!written) {
    if (database.Failure.empty()) {
      database.Failure = Sqlite.Totals.Failure;
    }
    return false;
  }
  FillListing(listing, run, Sqlite.Share, Sqlite.Source, Sqlite.Counts);
  return AddListing(database, listing);
}

// Commits the database of a run that read its whole input. A stop signal deferred until
// the commit begins rolls it back; one that comes while the commit is written comes too
// late, and the run ends as it would have without it. ExitFailure after a failure that
// left nothing to undo; -1 when the run is to be abandoned.
int Commit() {
  if (!CommitInventory(Sqlite.Database)) {
    if (StopSignal() == 0) {
      Message({Sqlite.Name, ": ", Sqlite.Database.Failure, "; the database is as it was"});
    }
    return -1;
  }
  CloseStagedRows(Sqlite.Staged);
  CloseDirectoryTotals(Sqlite.Totals);
  if (Sqlite.Created.Temporary.empty()) {
    return ExitDone;
  }
  if (StopSignal() != 0) {
    return -1;
  }
  SayNoWal();
  const bool renamed = CommitOutputFile(Sqlite.Created);
  if (!renamed) {
    Message({"cannot rename the new database to ", Sqlite.Name, ": ",
             OutputFileFailure(Sqlite.Created, errno),
             KeptIn(Sqlite.Created, "; the new database is kept in ")});
  }
  UnlockOutputFile(Sqlite.CreationLock);
  return renamed ? ExitDone : ExitFailure;
}

// After a failure or a stop: the database as it was, and the run's end.
int Failed(InventoryRun& run) {
  Abandon(run);
  const int signal = StopSignal();
  if (signal != 0) {
    EndBySignal(signal);
  }
  return ExitFailure;
}

// The rows into the database, when they are to replace the share's: the subtrees added
// up first, then the one write transaction.
int Finish(InventoryRun& run) {
  InventoryDatabase& database = Sqlite.Database;
  if (!Sqlite.Share.empty() && !SumDirectoryTotals(Sqlite.Totals)) {
    Message({Sqlite.Name, ": ", Sqlite.Totals.Failure, "; the database is as it was"});
    return Failed(run);
  }
  // The directory rows of the run are all written: their memory goes before sqlite's sorts.
  run.Directories = DirectoryRows{};
  if (Sqlite.Deferred) {
    const std::string path = MakingPath();
    if (path.empty() || !OpenDatabase(path)) {
      return Failed(run);
    }
  }
  const bool begun = BeginReplacement(database, Sqlite.Share);
  SayNoWal();
  if (!begun) {
    if (StopSignal() == 0) {
      Message({Sqlite.Name, ": ", database.Failure, "; the database is as it was"});
    }
    return Failed(run);
  }
  if (!ReplacesRows(run)) {
    Abandon(run);  // the share's rows as they were, and no new database
    return ExitDataFault;
  }
  if (Sqlite.Share.empty() || !WriteLoad(run)) {
    if (StopSignal() == 0) {
      Message({Sqlite.Name, ": ", database.Failure, "; the database is as it was"});
    }
    return Failed(run);
  }
  const int status = Commit();
  return status < 0 ? Failed(run) : status;
}

}  // namespace

extern const InventoryFormat SqliteFormat;
const InventoryFormat SqliteFormat = {
    .Option = "--sqlite",
    .FileName = "the database's file name",
    .CommitsFlagged = true,
    .WritesStandardOutput = false,
    .DirectoryRows = true,
    .Stop = StopMode::Deferred,
    .Start = Start,
    .Begin = Begin,
    .Share = Share,
    .Directory = Directory,
    .Row = Row,
    .Finish = Finish,
    .Abandon = Abandon,
};

}  // namespace unclist
