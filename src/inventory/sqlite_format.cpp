// --sqlite DB: the share's rows in the table entries of the sqlite database DB
// (inventory_database.h), replacing the rows it had there in one transaction, and only
// from a complete listing with no line flagged (--commit-flagged: flagged lines too);
// otherwise they stay as they were. A database that is not there yet is made beside its
// name and renamed to it once its transaction is committed, so that a failed run leaves
// no database behind.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "command/command.h"
#include "command/decimal.h"
#include "command/output_file.h"
#include "command/stop_signals.h"
#include "inventory/inventory_database.h"
#include "inventory/inventory_format.h"
#include "inventory/inventory_run.h"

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
};

SqliteOutput Sqlite;  // the one run of the process

// Ends the command before anything was made.
[[noreturn]] void Refuse(std::initializer_list<std::string_view> parts) {
  UnlockOutputFile(Sqlite.CreationLock);
  Fatal(parts);
}

// The database's path once it is there or its temporary file is made: "" after a refusal.
// One run makes a database that is not there; a second that finds the first making it is
// refused. Once the lock is held, what a run ended by SIGKILL left goes, and the database
// may be there after all (made by a run that has just finished).
std::string DatabasePath() {
  const std::string& name = Sqlite.Name;
  // Only a regular file, or a name that is not there, is a database: asked before
  // anything is made beside it.
  const std::string refusal = ExamineOutputTarget(name).Refusal;
  if (!refusal.empty()) {
    Refuse({"cannot use ", name, " as a database: ", refusal});
  }
  struct stat existing {};
  bool exists = ::stat(name.c_str(), &existing) == 0;
  if (!exists) {
    if (!LockOutputFile(Sqlite.CreationLock, name)) {
      if (errno == EWOULDBLOCK) {
        Refuse({"another run is making the database ", name, ": try again when it is done"});
      }
      Refuse({"cannot lock the database ", name, ": ", std::strerror(errno)});
    }
    RemoveStaleTemporaries(name);
    RemoveStaleJournals(name);
    exists = ::stat(name.c_str(), &existing) == 0;
    if (exists) {
      UnlockOutputFile(Sqlite.CreationLock);
    }
  }
  if (exists && S_ISDIR(existing.st_mode)) {
    Refuse({"cannot use ", name, " as a database: it is a directory"});
  }
  if (exists) {
    return name;
  }
  if (!OpenOutputFile(Sqlite.Created, name)) {
    Refuse({"cannot make the database ", name, ": ", OutputFileFailure(Sqlite.Created, errno)});
  }
  return Sqlite.Created.Temporary;
}

// Opens the database, or the temporary file of one that is not there yet, and begins its
// transaction.
bool Start(InventoryRun& /*run*/, const FormatArguments& arguments) {
  Sqlite.Name = arguments.File;
  Sqlite.CommitFlagged = arguments.CommitFlagged;
  const std::string path = DatabasePath();
  if (BeginInventory(Sqlite.Database, path)) {
    return true;
  }
  if (StopSignal() == 0) {
    Message({Sqlite.Name, ": ", Sqlite.Database.Failure});
  }
  return false;
}

void Begin(InventoryRun& /*run*/) {}

bool Share(InventoryRun& run, std::string_view share) {
  if (!ReplaceShare(Sqlite.Database, share)) {
    Stop(run, {Sqlite.Database.Failure});
    return false;
  }
  return true;
}

void Directory(InventoryRun& /*run*/) {}

// A row in the table. A size that sqlite cannot hold goes as NULL, flagged.
void Row(InventoryRun& run, InventoryRow& row, bool /*held*/) {
  std::uint64_t size = 0;
  if (!SizeOfRow(run, row, size) && row.Fault.empty()) {
    row.Fault = "a size of more than 2^63 - 1 bytes";
  }
  if (!AddInventoryRow(Sqlite.Database, row)) {
    Stop(run, {Sqlite.Database.Failure});
    return;
  }
  if (!Sqlite.Database.RowLeftOut) {
    return;
  }
  ++run.Faults.LeftOut;
  if (run.Faults.LeftOut <= LinesNamed) {
    Message({"line ", DecimalDigits(row.Line).View(), ": a second row of the path ",
             ShownText(std::string(row.Share)
                           .append(row.Directory)
                           .append(row.Kind == RowKind::Error ? "" : "\\")
                           .append(row.Name)),
             ", left out of the table"});
  }
}

void Abandon(InventoryRun& /*run*/) {
  AbandonInventory(Sqlite.Database);
  DiscardOutputFile(Sqlite.Created);
  UnlockOutputFile(Sqlite.CreationLock);
}

// Whether the run's rows replace the share's: only those of a complete listing with no
// line flagged (with --commit-flagged, none but a header fault); those of a share the
// client could not list at all only in a database that holds none of that share's rows.
// Otherwise says why, and what stays as it was. (A second row of a path, which the table
// cannot hold, is named, but the listing is as good as the client could give it.)
bool ReplacesRows(const InventoryRun& run) {
  const ListingCheck& check = run.Check;
  const bool flagged = !CheckClean(check) || run.Faults.Dates != 0 || run.Faults.Oversized != 0;
  const std::uint64_t held = Sqlite.Database.ShareRowsHeld;
  std::string_view why;
  if (check.Counts.ShareNotListed) {
    if (held == 0) {
      return true;  // the database says that the share could not be listed
    }
    why = "the client could not list the share";
  } else if (check.End == ListingEnd::Empty) {
    why = "nothing was listed";
  } else if (!ListingComplete(check)) {
    why = "the listing may be cut short";
  } else if (check.Counts.HeaderFaults != 0) {
    why = "the output holds another share's header, or the listing began again";
  } else if (flagged && !Sqlite.CommitFlagged) {
    why = "lines of the listing are flagged (--commit-flagged files them all the same)";
  } else {
    return true;
  }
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

// Commits the database of a run that read its whole input. A stop signal deferred until
// the commit begins rolls it back; one that comes while the commit is written comes too
// late, and the run ends as it would have without it. ExitFailure after a failure that
// left nothing to undo; -1 when the run is to be abandoned.
int Commit() {
  if (!FinishInventory(Sqlite.Database)) {
    if (StopSignal() == 0) {
      Message({Sqlite.Name, ": ", Sqlite.Database.Failure, "; the database is as it was"});
    }
    return -1;
  }
  if (Sqlite.Created.Temporary.empty()) {
    return ExitDone;
  }
  if (StopSignal() != 0) {
    return -1;
  }
  const bool renamed = CommitOutputFile(Sqlite.Created);
  if (!renamed) {
    Message({"cannot rename the new database to ", Sqlite.Name, ": ",
             OutputFileFailure(Sqlite.Created, errno),
             KeptIn(Sqlite.Created, "; the new database is kept in ")});
  }
  UnlockOutputFile(Sqlite.CreationLock);
  return renamed ? ExitDone : ExitFailure;
}

// The rows into the database, when they are to replace the share's.
int Finish(InventoryRun& run) {
  if (!ReplacesRows(run)) {
    Abandon(run);  // the share's rows as they were, and no new database
    return ExitDataFault;
  }
  const int status = Commit();
  if (status < 0) {
    Abandon(run);
    const int signal = StopSignal();
    if (signal != 0) {
      EndBySignal(signal);
    }
    return ExitFailure;
  }
  const InventoryDatabase& database = Sqlite.Database;
  if (status == ExitDone && database.Moved) {
    Message(
        {"the table entries of ", Sqlite.Name,
         " was of an earlier layout (no fault column, no UNIQUE (share, path)) and is moved to this one: ",
         DecimalDigits(static_cast<std::uint64_t>(database.MovedRows)).View(), " rows, of which ",
         DecimalDigits(static_cast<std::uint64_t>(database.MergedRows)).View(),
         " repeated a share and path (a directory's error row merged into its row)"});
  }
  return status;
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
