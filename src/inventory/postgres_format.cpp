// --postgres CONNECTION: the share's rows in the tables of a PostgreSQL database
// (postgres_database.h), staged while the listing is read and replacing the rows it had
// there in one short transaction at the end, and only from a complete listing with no line
// flagged (--commit-flagged: flagged lines too); otherwise they stay as they were. The
// database is named in messages by what the server answers, never by the string given,
// which may hold a password.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>

#include "command/command.h"
#include "command/decimal.h"
#include "command/stop_signals.h"
#include "frontend/listing_check.h"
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
  std::string ListedUtc;    // when the listing was made
  std::string Source;       // what the run reads
  std::uint64_t Files = 0;  // the files filed, their bytes, and the rows flagged
  std::uint64_t Bytes = 0;
  std::uint64_t Flagged = 0;
};

PostgresOutput Postgres;  // the one run of the process

// When and from what the listing came, as --sqlite says it: the input file's modification
// time and name when standard input is a regular file, else the time of the start and
// "standard input".
void NoteSource() {
  struct stat input {};
  if (::fstat(STDIN_FILENO, &input) == 0 && S_ISREG(input.st_mode)) {
    Postgres.ListedUtc = UtcOfSeconds(static_cast<std::int64_t>(input.st_mtim.tv_sec));
    std::array<char, 4096> name{};
    const ssize_t size = ::readlink("/proc/self/fd/0", name.data(), name.size());
    if (size > 0 && static_cast<std::size_t>(size) < name.size()) {
      Postgres.Source.assign(name.data(), static_cast<std::size_t>(size));
    }
  }
  if (Postgres.ListedUtc.empty()) {
    Postgres.ListedUtc = UtcNow();
  }
  if (Postgres.Source.empty()) {
    Postgres.Source = "standard input";
  }
}

// The directory of the totals' files: TMPDIR, else /tmp.
std::string TotalsDirectory() {
  const char* directory = std::getenv("TMPDIR");
  return directory != nullptr && *directory != '\0' ? directory : "/tmp";
}

// The zone the listed times were read in: the run's, else TZ's, else the local zone's.
std::string_view ZoneName(const InventoryRun& run) {
  if (!run.Zone.empty()) {
    return run.Zone;
  }
  const char* zone = std::getenv("TZ");
  return zone != nullptr && *zone != '\0' ? std::string_view(zone) : std::string_view("localtime");
}

bool Start(InventoryRun& /*run*/, const FormatArguments& arguments) {
  Postgres.CommitFlagged = arguments.CommitFlagged;
  NoteSource();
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
  if (!StartDirectoryTotals(Postgres.Totals, share, Postgres.ListedUtc, TotalsDirectory())) {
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
  if (row.Kind == RowKind::File && row.InLayout) {
    ++Postgres.Files;
    Postgres.Bytes += sized ? size : 0;
  }
  Postgres.Flagged += row.Fault.empty() ? 0U : 1U;
}

void Abandon(InventoryRun& /*run*/) {
  AbandonPostgresInventory(Postgres.Database);
  CloseDirectoryTotals(Postgres.Totals);
}

// The directories' rows, and the load's row in listings, as --sqlite writes them.
bool FileDirectories(const InventoryRun& run) {
  PostgresDatabase& database = Postgres.Database;
  PostgresListing listing;
  const auto add = [&](const DirectoryTotalsRow& row) {
    if (row.Depth == 0) {
      listing.Directories = row.SubtreeDirectories;
    }
    listing.UnlistedDirectories += row.Unlisted ? 1U : 0U;
    return AddPostgresDirectory(database, row);
  };
  if (!BeginPostgresDirectories(database) || !WriteDirectoryTotals(Postgres.Totals, add) ||
      !EndPostgresDirectories(database)) {
    if (database.Failure.empty()) {
      database.Failure = Postgres.Totals.Failure;
    }
    return false;
  }
  listing.Share = Postgres.Share;
  listing.ListedUtc = Postgres.ListedUtc;
  listing.Zone = ZoneName(run);
  listing.Files = Postgres.Files;
  listing.Bytes = Postgres.Bytes;
  listing.FlaggedLines = Postgres.Flagged;
  listing.Complete = ListingSound(run.Check) && run.Faults.Dates == 0 && run.Faults.Oversized == 0 &&
                     run.Faults.LeftOut == 0;
  listing.Source = Postgres.Source;
  listing.Version = InventoryVersion();
  return AddPostgresListing(database, listing);
}

// The rows the share has in the database, for a message; 0 when they cannot be counted.
std::uint64_t RowsHeld() {
  std::uint64_t count = 0;
  return CountPostgresShareRows(Postgres.Database, count) ? count : 0;
}

// Why the run's rows do not replace the share's, as with --sqlite; "" when they do.
std::string_view WhyNotReplaced(const InventoryRun& run) {
  const ListingCheck& check = run.Check;
  const bool flagged = !CheckClean(check) || run.Faults.Dates != 0 || run.Faults.Oversized != 0;
  if (check.Counts.ShareNotListed) {
    // Filed only where the database holds none of the share's rows: it then says that
    // the share could not be listed.
    return RowsHeld() == 0 ? "" : "the client could not list the share";
  }
  if (check.End == ListingEnd::Empty) {
    return "nothing was listed";
  }
  if (!ListingComplete(check)) {
    return "the listing may be cut short";
  }
  if (check.Counts.HeaderFaults != 0) {
    return "the output holds another share's header, or the listing began again";
  }
  if (flagged && !Postgres.CommitFlagged) {
    return "lines of the listing are flagged (--commit-flagged files them all the same)";
  }
  return "";
}

// Whether the run's rows replace the share's; otherwise says why, and that the share's
// rows stay as they were.
bool ReplacesRows(const InventoryRun& run) {
  const std::string_view why = WhyNotReplaced(run);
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
