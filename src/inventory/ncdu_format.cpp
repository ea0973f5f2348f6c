// --ncdu: the share as an ncdu JSON export on standard output (space_tree.h), written once
// the whole input was read. An export holds one share. A name that ncdu cannot read, and
// every entry below a header that it could not name, is left out and named (the first
// LinesNamed of them); a size that it cannot hold is written as 0.
#include <cstdint>
#include <ctime>
#include <string>

#include "command/command.h"
#include "command/decimal.h"
#include "command/output_buffer.h"
#include "inventory/inventory_format.h"
#include "inventory/inventory_run.h"
#include "inventory/space_tree.h"

namespace unclist {
namespace {

struct NcduOutput {
  SpaceTree Tree;
  std::uint32_t TreeDirectory = 0;  // the node of the run's directory; NoNode when ncdu could not name it
  std::uint64_t LeftOut = 0;        // entries and directories the export cannot name, each named
  OutputBuffer Output;
};

// The one run of the process, made when first asked for.
NcduOutput& Ncdu() {
  static NcduOutput output{};
  return output;
}

constexpr std::string_view TooMany =
    "the share holds more entries than an export of one can: nothing written";

// What ncdu cannot read of a name, for a message: "with no name", or of its length.
std::string NameFaultText(NameFault fault) {
  return fault == NameFault::Empty ? "with no name"
                                   : "of a name longer than ncdu reads (" + Decimal(NcduLongestName) + ")";
}

// Names an entry or directory that the export leaves out, the first LinesNamed of them.
void LeftOut(std::initializer_list<std::string_view> parts) {
  ++Ncdu().LeftOut;
  if (Ncdu().LeftOut <= LinesNamed) {
    Message(parts);
  }
}

// A directory the client could not list, marked in the tree.
void AddReadError(InventoryRun& run, const InventoryRow& row) {
  const NameFault fault = ExportDirectoryFault(row.Directory);
  if (fault != NameFault::None) {
    LeftOut({"line ", DecimalDigits(row.Line).View(), ": a directory the client could not list, ",
             NameFaultText(fault), ", left out of the export"});
    return;
  }
  const std::uint32_t node = DirectoryNode(Ncdu().Tree, row.Directory);
  if (node == NoNode) {
    Stop(run, {TooMany});
    return;
  }
  Ncdu().Tree.Nodes[node].ReadError = true;
}

// The UNIX seconds of the row's instant (its ModifiedUtc, as every format has it), -1 when
// it has none from 1970 on (ncdu takes no time before 1970).
std::int64_t Mtime(const InventoryRun& run, const InventoryRow& row) {
  return row.ModifiedUtc.empty() || run.UtcSeconds < 0 ? -1 : run.UtcSeconds;
}

bool Start(InventoryRun& /*run*/, const FormatArguments& /*arguments*/) { return true; }

void Begin(InventoryRun& /*run*/) {}

bool Share(InventoryRun& run, std::string_view share) {
  if (ExportNameFault(share) == NameFault::TooLong) {
    Stop(run, {"the share root is longer than ncdu reads (", DecimalDigits(NcduLongestName).View(),
               " bytes): nothing written"});
    return false;
  }
  if (Ncdu().Tree.Nodes.empty()) {
    StartSpaceTree(Ncdu().Tree, share);
  } else if (share != run.Share) {
    Stop(run, {"line ", DecimalDigits(run.Check.Counts.Lines).View(), ": a second share, ", share,
               ", in an export of one share (", run.Share, "); nothing written"});
    return false;
  }
  Ncdu().TreeDirectory = 0;
  return true;
}

// The tree's directory of a header; the entries below a header that ncdu could not name
// are left out, said once.
void Directory(InventoryRun& run) {
  const NameFault fault = ExportDirectoryFault(run.Directory);
  if (fault != NameFault::None) {
    Ncdu().TreeDirectory = NoNode;
    LeftOut({"line ", DecimalDigits(run.Check.Counts.Lines).View(),
             ": the directory header names a directory ", NameFaultText(fault),
             ": its entries are left out of the export"});
    return;
  }
  Ncdu().TreeDirectory = DirectoryNode(Ncdu().Tree, run.Directory);
  if (Ncdu().TreeDirectory == NoNode) {
    Stop(run, {TooMany});
  }
}

void Row(InventoryRun& run, InventoryRow& row, bool /*held*/) {
  if (row.Kind == RowKind::Error) {
    AddReadError(run, row);
    return;
  }
  if (Ncdu().TreeDirectory == NoNode) {
    ++Ncdu().LeftOut;  // said once, at its header
    return;
  }
  const NameFault fault = ExportNameFault(row.Name);
  if (fault == NameFault::Empty) {
    LeftOut({"line ", DecimalDigits(row.Line).View(), ": an entry with no name, left out of the export"});
    return;
  }
  if (!row.InLayout) {
    // Flagged: neither its kind nor its name is known (the name of a line that is not
    // indented begins inside it, perhaps inside a character), so ncdu gets no item.
    LeftOut({"line ", DecimalDigits(row.Line).View(),
             ": not in the layout of a listing, left out of the export"});
    return;
  }
  if (fault == NameFault::TooLong) {
    LeftOut({"line ", DecimalDigits(row.Line).View(), ": a name of ", DecimalDigits(row.Name.size()).View(),
             " bytes, longer than ncdu reads (", DecimalDigits(NcduLongestName).View(),
             "), left out of the export"});
    return;
  }
  std::uint64_t size = 0;
  if (!SizeOfRow(run, row, size)) {
    size = 0;
  }
  if (!AddSpaceEntry(Ncdu().Tree, Ncdu().TreeDirectory, row.Name, row.Kind == RowKind::Directory, size,
                     Mtime(run, row))) {
    Stop(run, {TooMany});
  }
}

int Finish(InventoryRun& /*run*/) {
  if (Ncdu().Tree.Nodes.empty()) {
    Message({"no share header in the input: nothing to export"});
    return ExitFailure;
  }
  WriteNcduExport(Ncdu().Tree, Ncdu().Output, static_cast<std::int64_t>(std::time(nullptr)));
  if (Ncdu().LeftOut > LinesNamed) {
    Message({DecimalDigits(Ncdu().LeftOut).View(), " entries in all were left out of the export"});
  }
  (void)FinishOutput(Ncdu().Output);  // a failed write ends the command
  // An export written whole that left entries out is done, but not all of it.
  return Ncdu().LeftOut > 0 ? ExitDataFault : ExitDone;
}

void Abandon(InventoryRun& /*run*/) {}

}  // namespace

extern const InventoryFormat NcduFormat;
const InventoryFormat NcduFormat = {
    .Option = "--ncdu",
    .FileName = {},
    .CommitsFlagged = false,
    .WritesStandardOutput = true,
    .DirectoryRows = false,
    .Stop = StopMode::Immediate,
    .Start = Start,
    .Begin = Begin,
    .Share = Share,
    .Directory = Directory,
    .Row = Row,
    .Finish = Finish,
    .Abandon = Abandon,
};

}  // namespace unclist
