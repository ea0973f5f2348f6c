/*
 * Feeds one listing line by line through the check and turns each accepted line into a change of
 * path context or a row. AddRow hands each row to the CSV writer, the space tree and the staged
 * database rows, and notes in Run what the outputs must later show. After the last line the export
 * is written from the finished tree, then CheckCsv, CheckExport and CheckDatabase read the outputs
 * back and compare them with those notes. Run carries the state of one listing and is replaced for
 * the next, while the memory files and the scratch directory are kept.
 */
#include "inventory_harness.h"

#include <sqlite3.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "command/command.h"
#include "command/output_buffer.h"
#include "frontend/line_splitter.h"
#include "frontend/listing_check.h"
#include "inventory/csv_writer.h"
#include "inventory/inventory_database.h"
#include "inventory/inventory_row.h"
#include "inventory/space_tree.h"
#include "inventory_checks.h"

namespace unclist::harness {
namespace {

constexpr std::string_view Root = R"(\\srv\share)";

// A memory file that an OutputBuffer writes to, read back and emptied after each run.
struct MemoryOutput {
  OutputBuffer Output;
  MemoryOutput() { Output.Descriptor = ::memfd_create("inventory-output", MFD_CLOEXEC); }
  std::string Take() {
    // What is still buffered must reach the file before its end is taken as the size.
    FlushBuffer(Output);
    std::string bytes(static_cast<std::size_t>(::lseek(Output.Descriptor, 0, SEEK_END)), '\0');
    std::size_t at = 0;
    // pread may give fewer bytes than asked, so it is repeated from where the last read stopped.
    while (at < bytes.size()) {
      const ssize_t got =
          ::pread(Output.Descriptor, bytes.data() + at, bytes.size() - at, static_cast<off_t>(at));
      if (got <= 0) {
        break;
      }
      at += static_cast<std::size_t>(got);
    }
    // Both steps are needed: truncation leaves the file offset where it was, and the next run's
    // first write there would put a hole of zero bytes before its text. The note added on failure
    // makes the text unparsable, so the run reports it.
    if (::ftruncate(Output.Descriptor, 0) != 0 || ::lseek(Output.Descriptor, 0, SEEK_SET) != 0) {
      bytes += "\n(the memory file could not be emptied)";
    }
    // A write error of this run must not carry over into the next, which uses the same buffer.
    Output.Used = 0;
    Output.Error = 0;
    return bytes;
  }
};

// The scratch directory of the database, made once.
const std::string& DatabasePath() {
  static const std::string path = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/inventory-fuzz-XXXXXX";
    // mkdtemp fills in the X's in place, so pattern then names the new directory. On failure the
    // path is empty, which InventoryFaults takes as a database that cannot be opened.
    return ::mkdtemp(pattern.data()) != nullptr ? pattern + "/inventory.db" : std::string();
  }();
  return path;
}

// The side files go with the database, because sqlite could take a journal left by one run as
// belonging to the next run's file of the same name.
void RemoveDatabase() {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    (void)::unlink((DatabasePath() + suffix).c_str());
  }
}

struct ExpectedRow {
  std::string Path;
  std::string_view Kind;  // empty for a line not in the layout: its kind is not known
};

struct Run {
  ListingCheck Check = StartCheck(Root);
  LineSplitter Splitter;
  std::string Share{Root};
  std::string Directory;
  CsvWriter Csv;
  SpaceTree Tree;
  // The node that entries are added under: 0 for the root, NoNode while the current directory's
  // name cannot be exported.
  std::uint32_t TreeDirectory = 0;
  InventoryDatabase Database;
  StagedRows Staged;  // the rows, until the check writes them
  bool DatabaseOpen = false;
  // Rows staged, counted before the commit; the table may hold fewer but not more.
  std::uint64_t DatabaseRows = 0;
  std::vector<ExpectedRow> Rows;
  std::vector<std::string> TreeFiles;  // paths the export must hold
  std::string Fault;
};

// Keeps the first fault only, since later ones may just follow from it.
void Failed(Run& run, const std::string& what) {
  if (run.Fault.empty()) {
    run.Fault = what;
  }
}

std::string_view KindText(RowKind kind) {
  switch (kind) {
    case RowKind::File: return "file";
    case RowKind::Directory: return "directory";
    case RowKind::Error: return "error";
  }
  return "";
}

void AddToTree(Run& run, const InventoryRow& row) {
  if (row.Kind == RowKind::Error) {
    // An error row names a directory that may have had no header of its own, so its node is looked
    // up by path and marked instead of an entry being added under the current one.
    if (ExportDirectoryFault(row.Directory) == NameFault::None) {
      const std::uint32_t node = DirectoryNode(run.Tree, row.Directory);
      if (node == NoNode) {
        Failed(run, "the tree refused a directory not listed whose name ncdu reads");
        return;
      }
      run.Tree.Nodes[node].ReadError = true;
    }
    return;
  }
  // As the export does: a flagged line gives no item (its kind and name are not known).
  if (run.TreeDirectory == NoNode || !row.InLayout) {
    return;
  }
  std::uint64_t size = 0;
  // A size that cannot be read does not keep the entry out of the tree; it counts as 0.
  if (!RowSize(row.Size, size)) {
    size = 0;
  }
  const bool added =
      AddSpaceEntry(run.Tree, run.TreeDirectory, row.Name, row.Kind == RowKind::Directory, size, -1);
  // Checked both ways: a name ExportNameFault passes must be added, and one it faults must be
  // refused.
  if (added != (ExportNameFault(row.Name) == NameFault::None)) {
    Failed(run,
           added ? "the tree took a name that ncdu cannot read" : "the tree refused a name that ncdu reads");
  }
  // Built as ReadNcduExport builds its keys, the root's name and then "\" before each name: file
  // a.txt under \docs becomes \\srv\share\docs\a.txt.
  if (added && row.Kind == RowKind::File) {
    run.TreeFiles.push_back(run.Share + run.Directory + "\\" + std::string(row.Name));
  }
}

// Each row goes through here once, so run.Rows stays in the order of the CSV's rows, which
// CheckCsv relies on when it compares them by index.
void AddRow(Run& run, MemoryOutput& csv, InventoryRow& row) {
  row.Share = run.Share;
  WriteCsvRow(run.Csv, csv.Output, row);
  std::string path = run.Share + run.Directory;
  if (row.Kind != RowKind::Error) {
    path += "\\" + std::string(row.Name);
  } else {
    // An error row has no entry name; its path is the directory that could not be listed.
    path = run.Share + std::string(row.Directory);
  }
  run.Rows.push_back({path, row.Kind == RowKind::Error || row.InLayout ? KindText(row.Kind) : ""});
  AddToTree(run, row);
  if (run.DatabaseOpen) {
    std::uint64_t size = 0;
    // An empty size text is staged as no size, which keeps it apart from a size of 0.
    const bool sized = !row.Size.empty() && RowSize(row.Size, size);
    if (StageRow(run.Staged, row, sized, size)) {
      ++run.DatabaseRows;
    } else {
      Failed(run, "the rows cannot be staged: " + run.Staged.Failure);
    }
  }
}

// Turns the pattern of a client error into a directory: "\docs\*" gives "\docs", and "\*" gives
// the empty path of the share root.
std::string_view PatternDirectory(std::string_view pattern) {
  if (pattern.ends_with("\\*")) {
    pattern.remove_suffix(2);
  }
  return pattern;
}

void TakeLine(Run& run, MemoryOutput& csv, std::string_view line) {
  const LineOutcome outcome = CheckLine(run.Check, line);
  if (outcome.Refused || outcome.LeftOut) {
    return;
  }
  const ClientLine& client = outcome.Line;
  InventoryRow row;
  // Read after CheckLine, so that the count belongs to this line.
  row.Line = run.Check.Counts.Lines;
  switch (client.Kind) {
    case ClientLineKind::ShareHeader:
      // The share header leads back to the root, so the directory, the CSV's path and the tree's
      // node are all reset together; one left behind would file the next entries under the old
      // directory.
      run.Directory.clear();
      SetCsvDirectory(run.Csv, run.Share, {});
      run.TreeDirectory = 0;
      return;
    case ClientLineKind::DirectoryHeader:
      run.Directory = line;
      SetCsvDirectory(run.Csv, run.Share, line);
      // With a name ncdu cannot read the directory gets no node, and its entries stay out of the
      // tree while still going to the CSV and the database.
      run.TreeDirectory =
          ExportDirectoryFault(line) == NameFault::None ? DirectoryNode(run.Tree, line) : NoNode;
      return;
    case ClientLineKind::PassedOver:
    case ClientLineKind::Summary: return;
    case ClientLineKind::ClientError:
      row.Kind = RowKind::Error;
      row.Directory = PatternDirectory(client.Pattern);
      row.Error = client.StatusWord;
      AddRow(run, csv, row);
      return;
    case ClientLineKind::Entry:
    case ClientLineKind::NotInLayout: {
      const ParsedEntry& entry = client.Entry;
      // Without entry text there is nothing to name, so no output gets a row and none is expected.
      if (entry.HasNoEntryText) {
        return;
      }
      row.Kind = entry.IsDirectory ? RowKind::Directory : RowKind::File;
      row.Directory = run.Directory;
      row.Name = entry.EntryName;
      row.Readable = line.data() + line.size();
      row.Size = entry.SizeText;
      row.Attributes = entry.AttributeText;
      if (client.Kind == ClientLineKind::Entry) {
        row.InLayout = true;
        row.DateField = client.DateField;
        row.Date = client.Date;
      } else if (client.Dated) {
        row.DateField = line.substr(line.size() - TrailingFieldWidth);
        row.Date = client.Date;
      }
      AddRow(run, csv, row);
      return;
    }
  }
}

void CheckCsv(Run& run, const std::string& text) {
  const CsvRead read = ReadCsv(text);
  if (!read.Fault.empty()) {
    Failed(run, "the CSV: " + read.Fault);
    return;
  }
  // The header goes through the same reader, so that cells are compared with cells, however they
  // are quoted.
  const CsvRead header = ReadCsv(CsvHeader);
  // One row more than was handed over: 3 rows added must read back as 4, the header first.
  if (read.Rows.size() != run.Rows.size() + 1 || read.Rows.empty() || read.Rows[0] != header.Rows[0]) {
    Failed(run, "the CSV holds " + std::to_string(read.Rows.size()) + " rows, not its header and " +
                    std::to_string(run.Rows.size()));
    return;
  }
  for (std::size_t i = 0; i < run.Rows.size(); ++i) {
    const auto& cells = read.Rows[i + 1];
    // The first cell is the path and the second the kind; the kind is passed over for a flagged
    // line, where ExpectedRow leaves it empty.
    if (cells.size() != header.Rows[0].size() || cells[0] != run.Rows[i].Path ||
        (!run.Rows[i].Kind.empty() && cells[1] != run.Rows[i].Kind)) {
      Failed(run, "the CSV's row " + std::to_string(i + 1) + " is not the row's path and kind: " +
                      cells[0].substr(0, 200) + "," + (cells.size() > 1 ? cells[1] : ""));
      return;
    }
  }
}

void CheckExport(Run& run, std::string_view listing, const std::string& text) {
  // UTF-8 is asked of the export only when the listing is UTF-8 itself, because names are written
  // with the bytes they were listed with.
  const NcduRead read = ReadNcduExport(text, IsUtf8(listing));
  if (!read.Fault.empty()) {
    Failed(run, "the export: " + read.Fault);
    return;
  }
  // Count is compared rather than the size of Items, since a map keeps one entry for two items of
  // the same path.
  if (read.Count != run.Tree.Nodes.size()) {
    Failed(run, "the export holds " + std::to_string(read.Count) + " items, not the tree's " +
                    std::to_string(run.Tree.Nodes.size()));
    return;
  }
  for (const std::string& path : run.TreeFiles) {
    if (!read.Items.contains(path)) {
      Failed(run, "the export does not hold a file added: " + path.substr(0, 200));
      return;
    }
  }
}

// The first column of the first row as text. A statement that fails or gives no row yields "(no
// answer)", and an SQL NULL yields "NULL".
std::string FirstText(sqlite3* connection, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  std::string text = "(no answer)";
  if (sqlite3_prepare_v2(connection, sql, -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    // The text belongs to the statement and is copied before sqlite3_finalize frees it.
    const unsigned char* value = sqlite3_column_text(statement, 0);
    text = value != nullptr ? std::string(reinterpret_cast<const char*>(value)) : "NULL";
  }
  sqlite3_finalize(statement);
  return text;
}

// The staged rows into the table, in one transaction, as a load writes them.
bool WriteStagedRows(Run& run) {
  // The order matters: the transaction is begun first, the share's rows are replaced inside it,
  // and the staged rows are then read from their start.
  if (!BeginReplacement(run.Database, Root) || !ReplaceShareRows(run.Database, Root) ||
      !RewindStagedRows(run.Staged)) {
    return false;
  }
  StagedRow row;
  bool leftOut = false;
  while (NextStagedRow(run.Staged, row)) {
    if (!AddStagedRow(run.Database, Root, row, leftOut)) {
      return false;
    }
  }
  // The loop also ends when reading the staged rows fails, so Failure is looked at before anything
  // is committed.
  return run.Staged.Failure.empty() && CommitInventory(run.Database);
}

void CheckDatabase(Run& run) {
  const bool written = WriteStagedRows(run);
  // The staged rows are finished with whether or not the commit succeeded, so they are closed
  // before the result is looked at.
  CloseStagedRows(run.Staged);
  if (!written) {
    AbandonInventory(run.Database);
    Failed(run, "the database's commit failed: " + run.Database.Failure);
    return;
  }
  sqlite3* connection = nullptr;
  // A read-only connection of its own sees what was committed to the file, not the writer's view
  // of it.
  if (sqlite3_open_v2(DatabasePath().c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    Failed(run, "the database cannot be opened again");
  } else {
    const std::string integrity = FirstText(connection, "PRAGMA integrity_check");
    const std::string rows = FirstText(connection, "SELECT count(*) FROM entries");
    // The count is an upper bound: with 5 rows staged, a table of 4 passes and one of 6 is a
    // fault.
    if (integrity != "ok") {
      Failed(run, "PRAGMA integrity_check: " + integrity);
    } else if (rows.empty() || std::stoull(rows) > run.DatabaseRows) {
      Failed(run, "the table holds " + rows + " rows, more than the " + std::to_string(run.DatabaseRows) +
                      " added");
    }
  }
  // sqlite3_open_v2 usually gives a handle even when it fails, so the close is on both paths.
  sqlite3_close(connection);
}

}  // namespace

std::string InventoryFaults(std::string_view listing) {
  static MemoryOutput csv;
  static MemoryOutput exported;
  static Run run;
  // Drops the previous listing's state, fault included, before anything is set up.
  run = Run{};
  SetCommandName("unclist-inventory");
  // The header must be the first text put, as CheckCsv expects it in row 0.
  Put(csv.Output, CsvHeader);
  SetCsvDirectory(run.Csv, Root, {});
  StartSpaceTree(run.Tree, Root);
  RemoveDatabase();
  // The rows are staged in the scratch directory, the database's path up to its last "/". An empty
  // path stops the chain before anything is opened.
  run.DatabaseOpen = !DatabasePath().empty() && OpenInventory(run.Database, DatabasePath(), true) &&
                     StartStagedRows(run.Staged, DatabasePath().substr(0, DatabasePath().rfind('/')));
  // The fault is noted and the run goes on: the CSV and the export are still checked, and AddRow
  // and the end of the run skip the database.
  if (!run.DatabaseOpen) {
    AbandonInventory(run.Database);
    CloseStagedRows(run.Staged);
    Failed(run, "the database cannot be begun: " + run.Database.Failure);
  }
  const auto take = [&](std::string_view line) { TakeLine(run, csv, line); };
  PushBytes(run.Splitter, listing, take);
  FinishBytes(run.Splitter, take);
  (void)FinishCheck(run.Check, run.Splitter);
  // Written only once every line has been taken, because entries and read errors change the tree
  // up to the last one.
  WriteNcduExport(run.Tree, exported.Output, 0);
  CheckCsv(run, csv.Take());
  CheckExport(run, listing, exported.Take());
  if (run.DatabaseOpen) {
    CheckDatabase(run);
  }
  RemoveDatabase();
  return run.Fault;
}

}  // namespace unclist::harness
