// --postgres CONNECTION: the share's rows in the tables of a PostgreSQL database
// (postgres_database.h), replacing the rows it had there in one transaction, and only
// from a complete listing with no line flagged (--commit-flagged: flagged lines too);
// otherwise they stay as they were. The database is named in messages as libpq connected
// to it (its name, its host), never by the string given, which may hold a password.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <string>

#include "command/command.h"
#include "command/decimal.h"
#include "command/stop_signals.h"
#include "frontend/listing_check.h"
#include "inventory/directory_totals.h"
#include "inventory/inventory_format.h"
#include "inventory/inventory_run.h"
#include "inventory/postgres_database.h"

namespace unclist {
namespace {

struct PostgresOutput {
  bool CommitFlagged = false;
  PostgresDatabase Database;
  DirectoryTotals Totals;
  bool Counting = false;  // the totals are started
  std::string ListedUtc;  // when the listing was made
  std::string Source;     // what the run reads
};

PostgresOutput Postgres;  // the one run of the process

std::string UtcOf(std::time_t seconds) {
  std::tm parts{};
  std::array<char, 32> text{};
  if (::gmtime_r(&seconds, &parts) == nullptr ||
      std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &parts) == 0) {
    return {};
  }
  return text.data();
}

// The time of the listing: a regular file's modification time, else now; and what it is.
void ReadSource() {
  struct stat input {};
  if (::fstat(STDIN_FILENO, &input) == 0 && S_ISREG(input.st_mode)) {
    Postgres.ListedUtc = UtcOf(input.st_mtime);
    std::array<char, 4096> name{};
    const ssize_t size = ::readlink("/proc/self/fd/0", name.data(), name.size() - 1);
    Postgres.Source = size > 0 ? std::string(name.data(), static_cast<std::size_t>(size)) : "standard input";
    return;
  }
  Postgres.ListedUtc = UtcOf(std::time(nullptr));
  Postgres.Source = "standard input";
}

// The directory of the totals' files: TMPDIR, else /tmp.
std::string TotalsDirectory() {
  const char* directory = std::getenv("TMPDIR");
  return directory != nullptr && *directory != '\0' ? directory : "/tmp";
}

bool Start(InventoryRun& /*run*/, const FormatArguments& arguments) {
  Postgres.CommitFlagged = arguments.CommitFlagged;
  ReadSource();
  if (ConnectInventory(Postgres.Database, std::string(arguments.File))) {
    return true;
  }
  if (StopSignal() == 0) {
    Message({"--postgres: ", Postgres.Database.Failure});
  }
  return false;
}

void Begin(InventoryRun& /*run*/) {}

bool Share(InventoryRun& run, std::string_view share) {
  if (!ReplacePostgresShare(Postgres.Database, share)) {
    Stop(run, {"--postgres: ", Postgres.Database.Failure});
    return false;
  }
  if (Postgres.Counting) {
    return true;
  }
  if (!StartDirectoryTotals(Postgres.Totals, share, Postgres.ListedUtc, TotalsDirectory())) {
    Stop(run, {"--postgres: cannot count the directories: ", Postgres.Totals.Failure});
    return false;
  }
  Postgres.Counting = true;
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
  if (!SizeOfRow(run, row, size) && row.Fault.empty()) {
    row.Fault = "a size of more than 2^63 - 1 bytes";
  }
  if (Postgres.Counting) {
    AddToDirectoryTotals(Postgres.Totals, row);
  }
  if (!AddPostgresRow(Postgres.Database, row)) {
    Stop(run, {"--postgres: ", Postgres.Database.Failure, "; nothing of this run is filed"});
  }
}

void Abandon(InventoryRun& /*run*/) {
  AbandonPostgresInventory(Postgres.Database);
  CloseDirectoryTotals(Postgres.Totals);
  Postgres.Counting = false;
}

// The directories' rows, and the load's row in listings from them.
bool FileDirectories(const InventoryRun& run) {
  PostgresDatabase& database = Postgres.Database;
  PostgresListing listing;
  listing.Share = run.Share;
  listing.ListedUtc = Postgres.ListedUtc;
  listing.Zone = run.Zone;
  listing.Source = Postgres.Source;
  listing.Version = "unclist-inventory (unclist) " UNCLIST_VERSION;
  const auto add = [&](const DirectoryTotalsRow& row) {
    if (row.Depth == 0) {
      listing.Files = row.SubtreeFiles;
      listing.Bytes = row.SubtreeBytes;
    }
    ++listing.Directories;
    listing.UnlistedDirectories += row.Unlisted ? 1 : 0;
    return AddPostgresDirectory(database, row);
  };
  if (Postgres.Counting &&
      (!BeginPostgresDirectories(database) || !FinishDirectoryTotals(Postgres.Totals, add) ||
       !EndPostgresDirectories(database))) {
    if (database.Failure.empty()) {
      database.Failure = "cannot count the directories: " + Postgres.Totals.Failure;
    }
    return false;
  }
  const ListingCheck& check = run.Check;
  listing.FlaggedLines = check.Counts.Flagged + run.Faults.Dates + run.Faults.Oversized;
  listing.Complete = ListingComplete(check) && listing.FlaggedLines == 0;
  return AddPostgresListing(database, listing);
}

// Whether the run's rows replace the share's, as with --sqlite; otherwise says why, and
// that the share's rows stay as they were.
bool ReplacesRows(const InventoryRun& run) {
  const ListingCheck& check = run.Check;
  const bool flagged = !CheckClean(check) || run.Faults.Dates != 0 || run.Faults.Oversized != 0;
  const std::uint64_t held = Postgres.Database.ShareRowsHeld;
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
  } else if (flagged && !Postgres.CommitFlagged) {
    why = "lines of the listing are flagged (--commit-flagged files them all the same)";
  } else {
    return true;
  }
  const std::string_view share = run.Share.empty() ? std::string_view("the share") : run.Share;
  if (held == 0) {
    Message({why, ": nothing is filed for ", share, " in the database"});
  } else {
    Message({why, ": the ", DecimalDigits(held).View(), " rows of ", share,
             " in the database are kept as they were"});
  }
  return false;
}

// The rows into the database, when they are to replace the share's. A stop signal
// deferred until the commit rolls it back.
int Finish(InventoryRun& run) {
  if (!ReplacesRows(run)) {
    Abandon(run);
    return ExitDataFault;
  }
  PostgresDatabase& database = Postgres.Database;
  const bool filed =
      FinishPostgresRows(database,
                         [&run](std::uint64_t line, std::string_view path) { LeaveOut(run, line, path); }) &&
      FileDirectories(run) && CommitPostgresInventory(database);
  if (run.Faults.LeftOut > LinesNamed) {
    Message({DecimalDigits(run.Faults.LeftOut).View(),
             " rows in all repeated a path and were left out of the table"});
  }
  if (filed) {
    return ExitDone;
  }
  const int signal = StopSignal();
  if (signal == 0) {
    Message({"--postgres: ", database.Failure, "; the share's rows are as they were"});
  }
  Abandon(run);
  if (signal != 0) {
    EndBySignal(signal);
  }
  return ExitFailure;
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
