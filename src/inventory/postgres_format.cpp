// --postgres CONNECTION: the share's rows in the tables of a PostgreSQL database
// (postgres_database.h), staged while the listing is read and replacing the rows it had
// there in one short transaction at the end, and only from a complete listing with no line
// flagged (--commit-flagged: flagged lines too); otherwise they stay as they were. The
// database is named in messages by what the server answers, never by the string given,
// which may hold a password.
#include <cstdlib>
#include <string>

#include "command/command.h"
#include "command/decimal.h"
#include "command/stop_signals.h"
#include "frontend/listing_check.h"
#include "inventory/database_load.h"
#include "inventory/directory_totals.h"
#include "inventory/inventory_database.h"
#include "inventory/inventory_format.h"
#include "inventory/inventory_run.h"
#include "inventory/postgres_database.h"

namespace unclist {
namespace {

struct PostgresOutput {
  bool CommitFlagged = false;
  PostgresDatabase Database;
  std::string Share;  // the first share's root, whose rows the run files
  DirectoryTotals Totals;
  LoadSource Source;  // when and from what the listing came
  LoadCounts Counts;  // the files filed, their bytes, and the rows flagged
};

PostgresOutput Postgres;  // the one run of the process

// The directory of the totals' files: TMPDIR, else /tmp.
std::string TotalsDirectory() {
  const char* directory = std::getenv("TMPDIR");
  return directory != nullptr && *directory != '\0' ? directory : "/tmp";
}

bool Start(InventoryRun& /*run*/, const FormatArguments& arguments) {
  Postgres.CommitFlagged = arguments.CommitFlagged;
  Postgres.Source = NoteLoadSource();
  if (ConnectInventory(Postgres.Database, std::string(arguments.File))) {
    return true;
  }
  if (StopSignal() == 0) {
    Message({"--postgres: ", Postgres.Database.Failure});
  }
  return false;
}

void Begin(InventoryRun& /*run*/) {}

// The first share's rows are filed; another share's header makes the listing one that
// replaces no rows (the check names it), and its rows are not kept.
bool Share(InventoryRun& run, std::string_view share) {
  if (!Postgres.Share.empty()) {
    return true;
  }
  Postgres.Share.assign(share);
  if (!StagePostgresRows(Postgres.Database, share, TotalsDirectory())) {
    Stop(run, {"--postgres: ", Postgres.Database.Failure});
    return false;
  }
  if (!StartDirectoryTotals(Postgres.Totals, share, Postgres.Source.ListedUtc, TotalsDirectory())) {
    Stop(run, {"--postgres: ", Postgres.Totals.Failure});
    return false;
  }
  return true;
}

void Directory(InventoryRun& /*run*/) {}

void LeaveOut(InventoryRun& run, std::uint64_t line, std::string_view path) {
  ++run.Faults.LeftOut;
  if (run.Faults.LeftOut <= LinesNamed) {
    Message({"line ", DecimalDigits(line).View(), ": a second row of the path ", ShownText(path),
             ", left out of the table"});
  }
}

// A row in the table. A size that a bigint cannot hold goes as NULL, flagged.
void Row(InventoryRun& run, InventoryRow& row, bool /*held*/) {
  if (run.Failed) {
    return;
  }
  std::uint64_t size = 0;
  const bool sized = SizeOfRow(run, row, size);
  if (!sized && row.Fault.empty()) {
    row.Fault = "a size of more than 2^63 - 1 bytes";
  }
  if (row.Share != Postgres.Share) {
    return;
  }
  if (!AddPostgresRow(Postgres.Database, row)) {
    Stop(run, {"--postgres: ", Postgres.Database.Failure, "; nothing of this run is filed"});
    return;
  }
  AddToDirectoryTotals(Postgres.Totals, row);
  CountLoadRow(Postgres.Counts, row, sized, size);
}

void Abandon(InventoryRun& /*run*/) {
  AbandonPostgresInventory(Postgres.Database);
  CloseDirectoryTotals(Postgres.Totals);
}

// The directories' rows, and the load's row in listings, as --sqlite writes them.
bool FileDirectories(const InventoryRun& run) {
  PostgresDatabase& database = Postgres.Database;
  ListingRecord listing;
  const auto add = [&](const DirectoryTotalsRow& row) {
    CountListingDirectory(listing, row);
    return AddPostgresDirectory(database, row);
  };
  if (!BeginPostgresDirectories(database) || !WriteDirectoryTotals(Postgres.Totals, add) ||
      !EndPostgresDirectories(database)) {
    if (database.Failure.empty()) {
      database.Failure = Postgres.Totals.Failure;
    }
    return false;
  }
  FillListing(listing, run, Postgres.Share, Postgres.Source, Postgres.Counts);
  return AddPostgresListing(database, listing);
}

// The rows the share has in the database, for a message; 0 when they cannot be counted.
std::uint64_t RowsHeld() {
  std::uint64_t count = 0;
  return CountPostgresShareRows(Postgres.Database, count) ? count : 0;
}

// Whether the run's rows replace the share's; otherwise says why, and that the share's
// rows stay as they were.
bool ReplacesRows(const InventoryRun& run) {
  const std::string_view why = WhyNotReplaced(run, Postgres.CommitFlagged, RowsHeld);
  if (why.empty()) {
    return true;
  }
  const std::string_view share = run.Share.empty() ? std::string_view("the share") : run.Share;
  const std::uint64_t held = Postgres.Share.empty() ? 0 : RowsHeld();
  if (held == 0) {
    Message({why, ": nothing is filed for ", share, " in the database"});
  } else {
    Message({why, ": the ", DecimalDigits(held).View(), " rows of ", share,
             " in the database are kept as they were"});
  }
  return false;
}

// After a failure or a stop: the share's rows as they were, and the run's end.
int Failed(InventoryRun& run) {
  const int signal = StopSignal();
  if (signal == 0) {
    Message({"--postgres: ", Postgres.Database.Failure, "; the share's rows are as they were"});
  }
  Abandon(run);
  if (signal != 0) {
    EndBySignal(signal);
  }
  return ExitFailure;
}

// The rows into the database, when they are to replace the share's: the subtrees added
// up first, then the one transaction, which the listing's reading never held open. A
// stop signal deferred until the commit rolls it back.
int Finish(InventoryRun& run) {
  PostgresDatabase& database = Postgres.Database;
  if (!Postgres.Share.empty() && !SumDirectoryTotals(Postgres.Totals)) {
    database.Failure = Postgres.Totals.Failure;
    return Failed(run);
  }
  if (!Postgres.Share.empty() && !BeginPostgresReplacement(database)) {
    return Failed(run);
  }
  if (!ReplacesRows(run)) {
    Abandon(run);
    return ExitDataFault;
  }
  if (Postgres.Share.empty()) {
    database.Failure = "no share was listed";
    return Failed(run);
  }
  const bool filed =
      FilePostgresRows(database,
                       [&run](std::uint64_t line, std::string_view path) { LeaveOut(run, line, path); }) &&
      FileDirectories(run) && CommitPostgresInventory(database);
  if (run.Faults.LeftOut > LinesNamed) {
    Message({DecimalDigits(run.Faults.LeftOut).View(),
             " rows in all repeated a path and were left out of the table"});
  }
  return filed ? ExitDone : Failed(run);
}

}  // namespace

extern const InventoryFormat PostgresFormat;
const InventoryFormat PostgresFormat = {
    .Option = "--postgres",
    .FileName = "a connection string",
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
