// --csv, the default: the rows as CSV on standard output (csv_writer.h), the header line
// first, once the listing began, or alone for an empty input; --excel: a byte-order mark
// before it, and CR LF line ends.
#include "command/command.h"
#include "command/output_buffer.h"
#include "inventory/csv_writer.h"
#include "inventory/inventory_format.h"
#include "inventory/inventory_run.h"

namespace unclist {
namespace {

struct CsvOutput {
  CsvWriter Writer;
  bool HeaderWritten = false;
  bool Elsewhere = false;  // the writer's directory is not the run's (a held row went)
  OutputBuffer Output;
};

CsvOutput Csv;  // the one run of the process

bool Start(InventoryRun& /*run*/, const FormatArguments& arguments) {
  Csv.Writer.CrLf = arguments.Excel;
  return true;
}

void Begin(InventoryRun& /*run*/) {
  WriteCsvHeader(Csv.Writer, Csv.Output);
  Csv.HeaderWritten = true;
}

bool Share(InventoryRun& /*run*/, std::string_view share) {
  SetCsvDirectory(Csv.Writer, share, {});
  return true;
}

void Directory(InventoryRun& run) { SetCsvDirectory(Csv.Writer, run.Share, run.Directory); }

void Row(InventoryRun& run, InventoryRow& row, bool held) {
  if (held && row.Kind != RowKind::Error) {
    SetCsvDirectory(Csv.Writer, run.Share, row.Directory);
    Csv.Elsewhere = true;
  } else if (!held && Csv.Elsewhere) {
    SetCsvDirectory(Csv.Writer, run.Share, run.Directory);
    Csv.Elsewhere = false;
  }
  WriteCsvRow(Csv.Writer, Csv.Output, row);
}

int Finish(InventoryRun& /*run*/) {
  if (!Csv.HeaderWritten) {
    WriteCsvHeader(Csv.Writer, Csv.Output);  // an empty input: a CSV of no rows
  }
  (void)FinishOutput(Csv.Output);  // a failed write ends the command
  return ExitDone;
}

void Abandon(InventoryRun& /*run*/) {}

}  // namespace

extern const InventoryFormat CsvFormat;
const InventoryFormat CsvFormat = {
    .Option = "--csv",
    .FileName = {},
    .CommitsFlagged = false,
    .WritesStandardOutput = true,
    .DirectoryRows = true,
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
