// unclist-inventory: a share client's output in, an inventory of its entries out: CSV on
// standard output (the default), an ncdu export on standard output, or the rows of an
// sqlite database.
//
// The client's output is read through the front end (frontend/) exactly as unclist-clean
// reads it: the same root rule, checks, line numbers and messages. The path context is
// unclist's: a share header sets the share and empties the directory, a directory header
// sets the directory, and an entry's path is share + directory + "\" + name.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "command/command.h"
#include "command/output_file.h"
#include "command/stop_signals.h"
#include "frontend/input_reader.h"
#include "frontend/listing_check.h"
#include "inventory/csv_writer.h"
#include "inventory/directory_rows.h"
#include "inventory/inventory_database.h"
#include "inventory/space_tree.h"

namespace {

using namespace unclist;

constexpr std::string_view Usage =
    "usage: unclist-inventory [--csv | --ncdu | --sqlite DB [--commit-flagged]] [SHARE-ROOT]\n"
    "                         < client-output\n"
    "Reads what a share client printed for a recursive listing of a share, checks it as\n"
    "unclist-clean does, and writes an inventory of its files, directories and the\n"
    "directories the client could not list:\n"
    "  --csv        CSV on standard output (the default): path, kind, size_bytes,\n"
    "               modified, attributes, error, fault\n"
    "  --ncdu       an ncdu JSON export of the share on standard output (ncdu -f FILE)\n"
    "  --sqlite DB  the share's rows in the table entries of the sqlite database DB,\n"
    "               replacing the rows it had there, in one transaction, only from a\n"
    "               complete listing with no line flagged; else they stay as they were\n"
    "  --commit-flagged  with --sqlite: a complete listing with flagged lines too\n"
    "SHARE-ROOT is the share's UNC root, \\\\SERVER\\SHARE, such as '\\\\srv\\data' (in single\n"
    "quotes for the shell); without it, the input must begin with a share header line.\n"
    "Exit status: 0 done, the listing complete and clean; 1 done, but the listing was cut\n"
    "short, has gaps or lines not in its layout (named on standard error; --sqlite then\n"
    "keeps the share's rows as they were, gaps aside); 2 usage, a refused root or input,\n"
    "or a failed read or write.\n";

enum class Format { Csv, Ncdu, Sqlite };

constexpr std::size_t ReadSize = std::size_t{64} * 1024;

// Sizes beyond 2^63 - 1, which neither sqlite nor ncdu holds: named like a flagged line.
struct SizeFaults {
  std::uint64_t Count = 0;
};

// What the inventory flags beyond the front end's checks, each named like a flagged line.
struct RowFaults {
  std::uint64_t Dates = 0;    // dates no calendar holds
  std::uint64_t LeftOut = 0;  // rows of a share and path the table held already
};

struct Inventory {
  Format Kind = Format::Csv;
  ListingCheck Check;
  LineSplitter Splitter;
  std::string Share;      // the last share header, or the root given
  std::string Directory;  // the last directory header
  bool HeaderWritten = false;
  CsvWriter Csv;
  bool CsvElsewhere = false;  // the writer's directory is not Directory (a held row went)
  BufferedOutput Output;
  DirectoryRows Directories;  // --csv and --sqlite: every directory's row, once
  RowFaults Faults;
  // --ncdu
  SpaceTree Tree;
  std::uint32_t TreeDirectory = 0;  // the node of Directory; NoNode when ncdu could not name it
  LocalClock Clock;
  std::uint64_t LeftOut = 0;  // entries and directories an export cannot name, each named
  // --sqlite
  InventoryDatabase Database;
  bool CommitFlagged = false;  // --commit-flagged
  bool Failed = false;  // a share refused or the database failed: stop, status 2
  SizeFaults Oversized;
};

std::string Decimal(std::uint64_t value) { return std::to_string(value); }

// A second share in an export of one, or a failure of the database: the run stops.
void Stop(Inventory& inventory, std::initializer_list<std::string_view> parts) {
  if (!inventory.Failed) {
    Message(parts);
    inventory.Failed = true;
  }
}

void NewShare(Inventory& inventory, std::string_view share) {
  switch (inventory.Kind) {
    case Format::Csv: SetCsvDirectory(inventory.Csv, share, {}); break;
    case Format::Ncdu:
      if (ExportNameFault(share) == NameFault::TooLong) {
        Stop(inventory, {"the share root is longer than ncdu reads (", Decimal(NcduLongestName),
                         " bytes): nothing written"});
        return;
      }
      if (inventory.Tree.Nodes.empty()) {
        StartSpaceTree(inventory.Tree, share);
      } else if (share != inventory.Share) {
        Stop(inventory, {"line ", Decimal(inventory.Check.Counts.Lines), ": a second share, ", share,
                         ", in an export of one share (", inventory.Share, "); nothing written"});
        return;
      }
      inventory.TreeDirectory = 0;
      break;
    case Format::Sqlite:
      if (!ReplaceShare(inventory.Database, share)) {
        Stop(inventory, {inventory.Database.Failure});
        return;
      }
      break;
  }
  inventory.Share = share;
  inventory.Directory.clear();
}

// What ncdu cannot read of a name, for a message: "with no name", or of its length.
std::string NameFaultText(NameFault fault) {
  return fault == NameFault::Empty ? "with no name"
                                   : "of a name longer than ncdu reads (" + Decimal(NcduLongestName) + ")";
}

// Names an entry or directory that an export leaves out, the first LinesNamed of them.
void LeftOut(Inventory& inventory, std::initializer_list<std::string_view> parts) {
  ++inventory.LeftOut;
  if (inventory.LeftOut <= LinesNamed) {
    Message(parts);
  }
}

// The tree's directory of a header; the entries below a header that ncdu could not name
// are left out, said once.
void NewTreeDirectory(Inventory& inventory, std::string_view directory) {
  const NameFault fault = ExportDirectoryFault(directory);
  if (fault != NameFault::None) {
    inventory.TreeDirectory = NoNode;
    LeftOut(inventory,
            {"line ", Decimal(inventory.Check.Counts.Lines), ": the directory header names a directory ",
             NameFaultText(fault), ": its entries are left out of the export"});
    return;
  }
  inventory.TreeDirectory = DirectoryNode(inventory.Tree, directory);
  if (inventory.TreeDirectory == NoNode) {
    Stop(inventory, {"the share holds more entries than an export of one can: nothing written"});
  }
}

void NewDirectory(Inventory& inventory, std::string_view directory) {
  inventory.Directory = directory;
  if (inventory.Kind == Format::Csv) {
    SetCsvDirectory(inventory.Csv, inventory.Share, directory);
  }
  if (inventory.Kind == Format::Ncdu) {
    NewTreeDirectory(inventory, directory);
  }
}

void Oversized(Inventory& inventory, const InventoryRow& row) {
  ++inventory.Oversized.Count;
  if (inventory.Oversized.Count <= LinesNamed) {
    Message({"line ", Decimal(row.Line), ": a size of more than 2^63 - 1 bytes, left out: ", row.Size});
  }
}

// A directory the client could not list, marked in the tree.
void AddReadError(Inventory& inventory, const InventoryRow& row) {
  const NameFault fault = ExportDirectoryFault(row.Directory);
  if (fault != NameFault::None) {
    LeftOut(inventory, {"line ", Decimal(row.Line), ": a directory the client could not list, ",
                        NameFaultText(fault), ", left out of the export"});
    return;
  }
  const std::uint32_t node = DirectoryNode(inventory.Tree, row.Directory);
  if (node == NoNode) {
    Stop(inventory, {"the share holds more entries than an export of one can: nothing written"});
    return;
  }
  inventory.Tree.Nodes[node].ReadError = true;
}

// A row in the tree of --ncdu. A size that ncdu cannot hold is written as 0; a name that it
// cannot read, and every entry below a header it could not name, is left out.
void AddToTree(Inventory& inventory, const InventoryRow& row) {
  if (row.Kind == RowKind::Error) {
    AddReadError(inventory, row);
    return;
  }
  if (inventory.TreeDirectory == NoNode) {
    ++inventory.LeftOut;  // said once, at its header
    return;
  }
  const NameFault fault = ExportNameFault(row.Name);
  if (fault == NameFault::Empty) {
    LeftOut(inventory, {"line ", Decimal(row.Line), ": an entry with no name, left out of the export"});
    return;
  }
  if (fault == NameFault::TooLong) {
    LeftOut(inventory,
            {"line ", Decimal(row.Line), ": a name of ", Decimal(row.Name.size()),
             " bytes, longer than ncdu reads (", Decimal(NcduLongestName), "), left out of the export"});
    return;
  }
  std::uint64_t size = 0;
  if (!SizeValue(row.Size, size)) {
    Oversized(inventory, row);
    size = 0;
  }
  std::int64_t mtime = -1;
  ListedTime time;
  if (!row.DateField.empty() &&
      (!ReadListedTime(row.DateField, time) || !LocalSeconds(inventory.Clock, time, mtime) || mtime < 0)) {
    mtime = -1;  // ncdu takes no time before 1970
  }
  if (!AddSpaceEntry(inventory.Tree, inventory.TreeDirectory, row.Name, row.Kind == RowKind::Directory, size,
                     mtime)) {
    Stop(inventory, {"the share holds more entries than an export of one can: nothing written"});
  }
}

// A row in the table. A size that sqlite cannot hold goes as NULL, flagged.
void AddToTable(Inventory& inventory, InventoryRow& row) {
  std::uint64_t size = 0;
  if (!SizeValue(row.Size, size)) {
    Oversized(inventory, row);
    if (row.Fault.empty()) {
      row.Fault = "a size of more than 2^63 - 1 bytes";
    }
  }
  if (!AddInventoryRow(inventory.Database, row)) {
    Stop(inventory, {inventory.Database.Failure});
    return;
  }
  if (inventory.Database.RowLeftOut) {
    ++inventory.Faults.LeftOut;
    if (inventory.Faults.LeftOut <= LinesNamed) {
      Message({"line ", Decimal(row.Line), ": a second row of the path ",
               ShownText(std::string(row.Share)
                             .append(row.Directory)
                             .append(row.Kind == RowKind::Error ? "" : "\\")
                             .append(row.Name)),
               ", left out of the table"});
    }
  }
}

// A row whose directory need not be the one being read: a directory's row held until its
// header came.
void AddHeldRow(Inventory& inventory, const InventoryRow& held) {
  InventoryRow row = held;
  row.Share = inventory.Share;
  if (inventory.Kind == Format::Csv) {
    if (row.Kind != RowKind::Error) {
      SetCsvDirectory(inventory.Csv, inventory.Share, row.Directory);
      inventory.CsvElsewhere = true;
    }
    WriteCsvRow(inventory.Csv, inventory.Output, row);
    return;
  }
  AddToTable(inventory, row);
}

RowSink HeldRows(Inventory& inventory) {
  return [&inventory](const InventoryRow& row) { AddHeldRow(inventory, row); };
}

void AddRow(Inventory& inventory, InventoryRow& row) {
  row.Share = inventory.Share;
  if (inventory.Kind != Format::Ncdu && inventory.Directories.HoldsCurrent) {
    ReleaseDirectory(inventory.Directories, HeldRows(inventory));
  }
  switch (inventory.Kind) {
    case Format::Csv:
      if (inventory.CsvElsewhere) {
        SetCsvDirectory(inventory.Csv, inventory.Share, inventory.Directory);
        inventory.CsvElsewhere = false;
      }
      WriteCsvRow(inventory.Csv, inventory.Output, row);
      return;
    case Format::Ncdu: AddToTree(inventory, row); return;
    case Format::Sqlite: AddToTable(inventory, row); return;
  }
}

// The directory of a client's pattern: "\A\B\*" is \A\B, "\*" the share root.
std::string_view PatternDirectory(std::string_view pattern) noexcept {
  if (pattern.ends_with("\\*")) {
    pattern.remove_suffix(2);
  }
  return pattern;
}

// A share header the check accepted: the share, given or first read, and its root.
void TakeShareHeader(Inventory& inventory, std::string_view line) {
  if (inventory.Share.empty()) {
    NewShare(inventory, line);
    return;
  }
  const std::string share = inventory.Share;  // the rows stay under the root as first named
  if (inventory.Kind != Format::Ncdu && inventory.Directories.HoldsCurrent) {
    ReleaseDirectory(inventory.Directories, HeldRows(inventory));
  }
  NewShare(inventory, share);
}

void TakeDirectoryHeaderLine(Inventory& inventory, std::string_view line) {
  if (inventory.Kind != Format::Ncdu) {
    TakeDirectoryHeader(inventory.Directories, line, inventory.Check.Counts.Lines, HeldRows(inventory));
  }
  NewDirectory(inventory, line);
}

void TakeClientError(Inventory& inventory, const ClientLine& client) {
  if (inventory.Share.empty()) {
    return;  // not in a share yet: the root rule refuses such an input first
  }
  const std::string_view directory = PatternDirectory(client.Pattern);
  if (inventory.Kind != Format::Ncdu &&
      TakeDirectoryError(inventory.Directories, directory, client.StatusWord, inventory.Check.Counts.Lines,
                         HeldRows(inventory))) {
    return;
  }
  InventoryRow row;
  row.Line = inventory.Check.Counts.Lines;
  row.Kind = RowKind::Error;
  row.Directory = directory;
  row.Error = client.StatusWord;
  AddRow(inventory, row);
}

// The counts of the faults beyond those named.
void FinishRowFaults(const Inventory& inventory) {
  if (inventory.Faults.Dates > LinesNamed) {
    Message({Decimal(inventory.Faults.Dates), " dates in all were of no calendar and not stored"});
  }
  if (inventory.Faults.LeftOut > LinesNamed) {
    Message(
        {Decimal(inventory.Faults.LeftOut), " rows in all repeated a path and were left out of the table"});
  }
}

// A date field of the grammar's form (date, its numbers as the line was classified) that
// no calendar holds: flagged, not stored.
void CheckDate(Inventory& inventory, InventoryRow& row, const ListedDate& date) {
  ListedTime time;
  if (row.DateField.empty() || CalendarTime(date, time)) {
    return;
  }
  ++inventory.Faults.Dates;
  if (inventory.Faults.Dates <= LinesNamed) {
    Message(
        {"line ", Decimal(row.Line), ": a date no calendar holds, not stored: ", row.DateField.substr(2)});
  }
  if (row.Fault.empty()) {
    row.Fault = "a date no calendar holds";
  }
  row.DateField = {};
}

void TakeEntry(Inventory& inventory, const ClientLine& client, std::string_view line) {
  const ParsedEntry& entry = client.Entry;
  if (entry.HasNoEntryText) {
    return;
  }
  InventoryRow row;
  row.Line = inventory.Check.Counts.Lines;
  row.Kind = entry.IsDirectory ? RowKind::Directory : RowKind::File;
  row.Directory = inventory.Directory;
  row.Name = entry.EntryName;
  row.Readable = line.data() + line.size();
  row.Size = entry.SizeText;
  row.Attributes = entry.AttributeText;
  // An entry line in the layout ends in a date field; any other line may. The kind of a
  // line not in the layout is not known: its attribute word is not one.
  if (client.Kind == ClientLineKind::Entry) {
    row.InLayout = true;
    row.DateField = client.DateField;
  } else {
    row.Fault = LayoutFaultReason(client.Fault);
    if (client.Dated) {
      row.DateField = line.substr(line.size() - TrailingFieldWidth);
    }
  }
  CheckDate(inventory, row, client.Date);
  if (inventory.Kind != Format::Ncdu && row.InLayout && row.Kind == RowKind::Directory) {
    row.Share = inventory.Share;
    TakeDirectoryEntry(inventory.Directories, row, HeldRows(inventory));
    return;
  }
  AddRow(inventory, row);
}

void TakeLine(Inventory& inventory, std::string_view line) {
  if (inventory.Failed) {
    return;
  }
  const LineOutcome outcome = CheckLine(inventory.Check, line);
  if (outcome.Refused || outcome.LeftOut) {
    return;
  }
  if (inventory.Kind == Format::Csv && !inventory.HeaderWritten && inventory.Check.Started) {
    Append(inventory.Output, CsvHeader);
    inventory.HeaderWritten = true;
  }
  const ClientLine& client = outcome.Line;
  switch (client.Kind) {
    case ClientLineKind::ShareHeader: TakeShareHeader(inventory, line); return;
    case ClientLineKind::DirectoryHeader: TakeDirectoryHeaderLine(inventory, line); return;
    case ClientLineKind::PassedOver:
    case ClientLineKind::Summary: return;
    case ClientLineKind::ClientError: TakeClientError(inventory, client); return;
    case ClientLineKind::Entry:
    case ClientLineKind::NotInLayout: TakeEntry(inventory, client, line); return;
  }
}

char TheInput[ReadSize];

// Reads standard input to its end through the check; false after a failed read (named).
bool ReadAll(Inventory& inventory) {
  const auto take = [&inventory](std::string_view line) { TakeLine(inventory, line); };
  const ReadEnd end = ReadToEnd(
      STDIN_FILENO, TheInput, sizeof TheInput,
      [&](std::string_view bytes) { PushBytes(inventory.Splitter, bytes, take); },
      [&inventory] { return StopSignal() == 0 && !inventory.Failed && !inventory.Check.Refused; });
  if (end == ReadEnd::Failed) {
    Message({"cannot read standard input: ", std::strerror(errno)});
    return false;
  }
  if (end == ReadEnd::EndOfInput) {
    FinishBytes(inventory.Splitter, take);
  }
  return true;
}

struct Arguments {
  Format Kind = Format::Csv;
  std::string Database;
  bool CommitFlagged = false;
  std::string_view Root;
};

Arguments ParseArguments(int argc, char** argv) {
  Arguments arguments;
  int at = 1;
  if (at < argc) {
    const std::string_view option = argv[at];
    if (option == "--csv") {
      ++at;
    } else if (option == "--ncdu") {
      arguments.Kind = Format::Ncdu;
      ++at;
    } else if (option == "--sqlite") {
      if (at + 1 >= argc) {
        UsageError({"--sqlite needs the database's file name"});
      }
      arguments.Kind = Format::Sqlite;
      arguments.Database = argv[at + 1];
      if (arguments.Database.empty()) {
        UsageError({"--sqlite needs the database's file name, not an empty one"});
      }
      at += 2;
      if (at < argc && std::string_view(argv[at]) == "--commit-flagged") {
        arguments.CommitFlagged = true;
        ++at;
      }
    }
  }
  if (at < argc && std::string_view(argv[at]) == "--commit-flagged") {
    UsageError({"--commit-flagged goes after --sqlite DB"});
  }
  if (at < argc && std::string_view(argv[at]).starts_with("--")) {
    UsageError({"unknown option: ", argv[at]});
  }
  if (at < argc) {
    arguments.Root = argv[at++];
    if (!IsShareRoot(arguments.Root)) {
      UsageError({"not a share root of the form \\\\SERVER\\SHARE: ", arguments.Root});
    }
  }
  if (at < argc) {
    UsageError({"too many arguments: one format and one share root at most"});
  }
  return arguments;
}

// Held while a database that was not there is made: two runs making one new database
// would each rename theirs over the other's, and one share's rows would be lost.
OutputLock CreationLock;

// After a stop signal, a failure or a refusal: the database as it was, then the end.
[[noreturn]] void Abandon(Inventory& inventory, OutputFile& created) {
  AbandonInventory(inventory.Database);
  DiscardOutputFile(created);
  UnlockOutputFile(CreationLock);
  const int signal = StopSignal();
  if (signal != 0) {
    EndBySignal(signal);
  }
  ::_exit(ExitFailure);
}

int FinishOutput(Inventory& inventory) {
  FlushOutput(inventory.Output);
  if (inventory.Output.Error != 0) {
    Message({"cannot write standard output: ", std::strerror(inventory.Output.Error)});
    return ExitFailure;
  }
  return ExitDone;
}

// Opens the database of --sqlite, or the temporary file of one that is not there yet,
// and begins its transaction; ends the command when it cannot.
void OpenDatabase(const Arguments& arguments, Inventory& inventory, OutputFile& created) {
  // A database that is not there yet is made beside its name and renamed to it once its
  // transaction is committed, so that a failed run leaves no database behind.
  // Only a regular file, or a name that is not there, is a database: asked before anything
  // is made beside it.
  const std::string refusal = ExamineOutputTarget(arguments.Database).Refusal;
  if (!refusal.empty()) {
    Message({"cannot use ", arguments.Database, " as a database: ", refusal});
    ::_exit(ExitFailure);
  }
  struct stat existing {};
  std::string path = arguments.Database;
  bool exists = ::stat(path.c_str(), &existing) == 0;
  if (!exists) {
    // One run makes it; a second that finds the first making it is refused. Once the lock
    // is held, what a run ended by SIGKILL left goes, and the database may be there after
    // all (made by a run that has just finished).
    if (!LockOutputFile(CreationLock, arguments.Database)) {
      if (errno == EWOULDBLOCK) {
        Message({"another run is making the database ", arguments.Database, ": try again when it is done"});
      } else {
        Message({"cannot lock the database ", arguments.Database, ": ", std::strerror(errno)});
      }
      ::_exit(ExitFailure);
    }
    RemoveStaleTemporaries(arguments.Database);
    RemoveStaleJournals(arguments.Database);
    exists = ::stat(path.c_str(), &existing) == 0;
    if (exists) {
      UnlockOutputFile(CreationLock);
    }
  }
  if (!exists) {
    if (!OpenOutputFile(created, arguments.Database)) {
      Message({"cannot make the database ", arguments.Database, ": ", OutputFileFailure(created, errno)});
      UnlockOutputFile(CreationLock);
      ::_exit(ExitFailure);
    }
    path = created.Temporary;
  } else if (S_ISDIR(existing.st_mode)) {
    Message({"cannot use ", arguments.Database, " as a database: it is a directory"});
    ::_exit(ExitFailure);
  }
  if (!BeginInventory(inventory.Database, path)) {
    if (StopSignal() == 0) {
      Message({arguments.Database, ": ", inventory.Database.Failure});
    }
    Abandon(inventory, created);
  }
}

// Commits the database of a run that read its whole input. A stop signal deferred until
// the commit begins rolls it back; one that comes while the commit is written comes too
// late, and the run ends as it would have without it.
int CommitDatabase(const Arguments& arguments, Inventory& inventory, OutputFile& created) {
  if (!FinishInventory(inventory.Database)) {
    if (StopSignal() == 0) {
      Message({arguments.Database, ": ", inventory.Database.Failure, "; the database is as it was"});
    }
    Abandon(inventory, created);
  }
  if (!created.Temporary.empty()) {
    if (StopSignal() != 0) {
      Abandon(inventory, created);
    }
    if (!CommitOutputFile(created)) {
      Message({"cannot rename the new database to ", arguments.Database, ": ",
               OutputFileFailure(created, errno), KeptIn(created, "; the new database is kept in ")});
      UnlockOutputFile(CreationLock);
      return ExitFailure;
    }
    UnlockOutputFile(CreationLock);
  }
  return ExitDone;
}

// Whether the run's rows replace the share's: only those of a complete listing with no
// line flagged (with --commit-flagged, none but a header fault); those of a share the
// client could not list at all only in a database that holds none of that share's rows.
// Otherwise says why, and what stays as it was. (A second row of a path, which the table
// cannot hold, is named, but the listing is as good as the client could give it.)
bool ReplacesRows(const Arguments& arguments, const Inventory& inventory, const OutputFile& created) {
  const ListingCheck& check = inventory.Check;
  const bool flagged = !CheckClean(check) || inventory.Faults.Dates != 0 || inventory.Oversized.Count != 0;
  const std::uint64_t held = inventory.Database.ShareRowsHeld;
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
  } else if (flagged && !inventory.CommitFlagged) {
    why = "lines of the listing are flagged (--commit-flagged files them all the same)";
  } else {
    return true;
  }
  const std::string_view share = inventory.Share.empty() ? std::string_view("the share") : inventory.Share;
  if (!created.Temporary.empty()) {
    Message({why, ": the database ", arguments.Database, " is not made"});
  } else if (held == 0) {
    Message({why, ": nothing is filed for ", share, " in ", arguments.Database});
  } else {
    Message({why, ": the ", Decimal(held), " rows of ", share, " in ", arguments.Database,
             " are kept as they were"});
  }
  return false;
}

// The share's rows as they were, and no new database: the listing was not one to file.
int KeepRows(Inventory& inventory, OutputFile& created) {
  AbandonInventory(inventory.Database);
  DiscardOutputFile(created);
  UnlockOutputFile(CreationLock);
  return ExitDataFault;
}

// The rows into the database, when they are to replace the share's.
int FileRows(const Arguments& arguments, Inventory& inventory, OutputFile& created) {
  if (!ReplacesRows(arguments, inventory, created)) {
    return KeepRows(inventory, created);
  }
  const int status = CommitDatabase(arguments, inventory, created);
  const InventoryDatabase& database = inventory.Database;
  if (status == ExitDone && database.Moved) {
    Message(
        {"the table entries of ", arguments.Database,
         " was of an earlier layout (no fault column, no UNIQUE (share, path)) and is moved to this one: ",
         Decimal(static_cast<std::uint64_t>(database.MovedRows)), " rows, of which ",
         Decimal(static_cast<std::uint64_t>(database.MergedRows)),
         " repeated a share and path (a directory's error row merged into its row)"});
  }
  return status;
}

// An export written whole that left entries out is done, but not all of it.
int LeftOutOfExport(const Inventory& inventory, int status) {
  return status == ExitDone && inventory.LeftOut > 0 ? ExitDataFault : status;
}

// What the run wrote, once its whole input was read: the CSV's end, the export, or the
// database's commit.
int FinishRun(const Arguments& arguments, Inventory& inventory, OutputFile& created) {
  switch (arguments.Kind) {
    case Format::Csv:
      if (!inventory.HeaderWritten) {
        Append(inventory.Output, CsvHeader);  // an empty input: a CSV of no rows
      }
      return FinishOutput(inventory);
    case Format::Ncdu:
      if (inventory.Tree.Nodes.empty()) {
        Message({"no share header in the input: nothing to export"});
        return ExitFailure;
      }
      WriteNcduExport(inventory.Tree, inventory.Output, static_cast<std::int64_t>(std::time(nullptr)));
      if (inventory.LeftOut > LinesNamed) {
        Message({Decimal(inventory.LeftOut), " entries in all were left out of the export"});
      }
      return LeftOutOfExport(inventory, FinishOutput(inventory));
    case Format::Sqlite: return FileRows(arguments, inventory, created);
  }
  return ExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  SetCommandName("unclist-inventory");
  (void)KeepStandardDescriptors();  // before anything is opened: a closed one is said below
  HandleStandardOptions(argc, argv, Usage);
  const Arguments arguments = ParseArguments(argc, argv);
  // A database's transaction is rolled back before a stop signal ends the command.
  InstallStopHandlers(arguments.Kind == Format::Sqlite ? StopMode::Deferred : StopMode::Immediate);
  if (!IsOpenDescriptor(STDIN_FILENO)) {
    Message({"cannot read standard input: it is closed"});
    return ExitFailure;
  }
  if (arguments.Kind != Format::Sqlite && !IsOpenDescriptor(STDOUT_FILENO)) {
    Message({"cannot write standard output: it is closed"});
    return ExitFailure;
  }

  static Inventory inventory;
  inventory.Kind = arguments.Kind;
  inventory.CommitFlagged = arguments.CommitFlagged;
  inventory.Check = StartCheck(arguments.Root);
  OutputFile created;
  if (arguments.Kind == Format::Sqlite) {
    OpenDatabase(arguments, inventory, created);
  }
  if (!arguments.Root.empty()) {
    if (arguments.Kind == Format::Csv) {
      Append(inventory.Output, CsvHeader);
      inventory.HeaderWritten = true;
    }
    NewShare(inventory, arguments.Root);
  }

  const bool read = ReadAll(inventory);
  if (StopSignal() != 0 || !read || inventory.Failed || inventory.Check.Refused) {
    Abandon(inventory, created);
  }
  if (arguments.Kind != Format::Ncdu) {
    FinishDirectoryRows(inventory.Directories, HeldRows(inventory));
    if (StopSignal() != 0 || inventory.Failed) {
      Abandon(inventory, created);
    }
  }
  (void)FinishCheck(inventory.Check, inventory.Splitter);
  FinishRowFaults(inventory);
  if (inventory.Oversized.Count > LinesNamed) {
    Message(
        {Decimal(inventory.Oversized.Count), " sizes in all were of more than 2^63 - 1 bytes and left out"});
  }
  const int status = FinishRun(arguments, inventory, created);
  if (status != ExitDone) {
    return status;
  }
  return ListingSound(inventory.Check) && inventory.Oversized.Count == 0 && inventory.Faults.Dates == 0 &&
                 inventory.Faults.LeftOut == 0
             ? ExitDone
             : ExitDataFault;
}
