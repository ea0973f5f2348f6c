#include "inventory/inventory_run.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "command/command.h"
#include "command/decimal.h"
#include "command/stop_signals.h"
#include "frontend/input_reader.h"

namespace unclist {
namespace {

constexpr std::size_t ReadSize = std::size_t{64} * 1024;

char TheInput[ReadSize];

void NewShare(InventoryRun& run, std::string_view share) {
  if (!run.Format->Share(run, share)) {
    return;
  }
  run.Share = share;
  run.Directory.clear();
}

// The row's listed time as an instant, in the run's zone: ModifiedUtc, when it has a
// date field (CheckDate took away any of no calendar).
void StampUtc(InventoryRun& run, InventoryRow& row) {
  row.ModifiedUtc = {};
  const ListedDate& date = row.Date;
  if (!row.DateField.empty() &&
      UtcTextOf(run.Clock, ListedTime{date.Year, date.Month, date.Day, date.Hour, date.Minute, date.Second},
                run.Utc, run.UtcSeconds)) {
    row.ModifiedUtc = std::string_view(run.Utc.data(), run.Utc.size());
  }
}

// A row whose directory need not be the one being read: a directory's row held until its
// header came.
void AddHeldRow(InventoryRun& run, const InventoryRow& held) {
  InventoryRow row = held;
  row.Share = run.Share;
  StampUtc(run, row);
  run.Format->Row(run, row, true);
}

RowSink HeldRows(InventoryRun& run) {
  return [&run](const InventoryRow& row) { AddHeldRow(run, row); };
}

// Writes the row held after the last header, when the format has directory rows.
void ReleaseHeldRow(InventoryRun& run) {
  if (run.Format->DirectoryRows && run.Directories.HoldsCurrent) {
    ReleaseDirectory(run.Directories, HeldRows(run));
  }
}

void AddRow(InventoryRun& run, InventoryRow& row) {
  row.Share = run.Share;
  ReleaseHeldRow(run);
  StampUtc(run, row);
  run.Format->Row(run, row, false);
}

// The directory of a client's pattern: "\A\B\*" is \A\B, "\*" the share root.
std::string_view PatternDirectory(std::string_view pattern) noexcept {
  if (pattern.ends_with("\\*")) {
    pattern.remove_suffix(2);
  }
  return pattern;
}

// A share header the check accepted: the share, given or first read, and its root.
void TakeShareHeader(InventoryRun& run, std::string_view line) {
  if (run.Share.empty()) {
    NewShare(run, line);
    return;
  }
  const std::string share = run.Share;  // the rows stay under the root as first named
  ReleaseHeldRow(run);
  NewShare(run, share);
}

void TakeDirectoryHeader(InventoryRun& run, std::string_view line) {
  if (run.Format->DirectoryRows) {
    TakeDirectoryHeader(run.Directories, line, run.Check.Counts.Lines, HeldRows(run));
  }
  run.Directory = line;
  run.Format->Directory(run);
}

void TakeClientError(InventoryRun& run, const ClientLine& client) {
  if (run.Share.empty()) {
    return;  // not in a share yet: the root rule refuses such an input first
  }
  const std::string_view directory = PatternDirectory(client.Pattern);
  if (run.Format->DirectoryRows && TakeDirectoryError(run.Directories, directory, client.StatusWord,
                                                      run.Check.Counts.Lines, HeldRows(run))) {
    return;
  }
  InventoryRow row;
  row.Line = run.Check.Counts.Lines;
  row.Kind = RowKind::Error;
  row.Directory = directory;
  row.Error = client.StatusWord;
  AddRow(run, row);
}

// A date field of the grammar's form that no calendar holds: flagged, not stored.
void CheckDate(InventoryRun& run, InventoryRow& row) {
  ListedTime time;
  if (row.DateField.empty() || CalendarTime(row.Date, time)) {
    return;
  }
  ++run.Faults.Dates;
  if (run.Faults.Dates <= LinesNamed) {
    Message({"line ", DecimalDigits(row.Line).View(),
             ": a date no calendar holds, not stored: ", row.DateField.substr(2)});
  }
  if (row.Fault.empty()) {
    row.Fault = "a date no calendar holds";
  }
  row.DateField = {};
}

void TakeEntry(InventoryRun& run, const ClientLine& client, std::string_view line) {
  const ParsedEntry& entry = client.Entry;
  if (entry.HasNoEntryText) {
    return;
  }
  InventoryRow row;
  row.Line = run.Check.Counts.Lines;
  row.Kind = entry.IsDirectory ? RowKind::Directory : RowKind::File;
  row.Directory = run.Directory;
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
  row.Date = client.Date;
  CheckDate(run, row);
  if (run.Format->DirectoryRows && row.InLayout && row.Kind == RowKind::Directory) {
    row.Share = run.Share;
    TakeDirectoryEntry(run.Directories, row, HeldRows(run));
    return;
  }
  AddRow(run, row);
}

// Tells the format, once, that the listing began.
void BeginOnce(InventoryRun& run) {
  if (!run.Begun && run.Check.Started) {
    run.Format->Begin(run);
    run.Begun = true;
  }
}

void TakeLine(InventoryRun& run, std::string_view line) {
  if (run.Failed) {
    return;
  }
  const LineOutcome outcome = CheckLine(run.Check, line);
  if (outcome.Refused || outcome.LeftOut) {
    return;
  }
  BeginOnce(run);
  const ClientLine& client = outcome.Line;
  switch (client.Kind) {
    case ClientLineKind::ShareHeader: TakeShareHeader(run, line); return;
    case ClientLineKind::DirectoryHeader: TakeDirectoryHeader(run, line); return;
    case ClientLineKind::PassedOver:
    case ClientLineKind::Summary: return;
    case ClientLineKind::ClientError: TakeClientError(run, client); return;
    case ClientLineKind::Entry:
    case ClientLineKind::NotInLayout: TakeEntry(run, client, line); return;
  }
}

}  // namespace

void Stop(InventoryRun& run, std::initializer_list<std::string_view> parts) {
  if (!run.Failed) {
    Message(parts);
    run.Failed = true;
  }
}

bool SizeOfRow(InventoryRun& run, const InventoryRow& row, std::uint64_t& size) {
  if (RowSize(row.Size, size)) {
    return true;
  }
  ++run.Faults.Oversized;
  if (run.Faults.Oversized <= LinesNamed) {
    Message({"line ", DecimalDigits(row.Line).View(),
             ": a size of more than 2^63 - 1 bytes, left out: ", row.Size});
  }
  return false;
}

void StartRun(InventoryRun& run, const InventoryFormat& format, std::string_view root) {
  run.Format = &format;
  run.Check = StartCheck(root);
  BeginOnce(run);
  if (!root.empty()) {
    NewShare(run, root);
  }
}

bool ReadInput(InventoryRun& run) {
  const auto take = [&run](std::string_view line) { TakeLine(run, line); };
  const ReadEnd end = ReadToEnd(
      STDIN_FILENO, TheInput, sizeof TheInput,
      [&](std::string_view bytes) { PushBytes(run.Splitter, bytes, take); },
      [&run] { return StopSignal() == 0 && !run.Failed && !run.Check.Refused; });
  if (end == ReadEnd::Failed) {
    Message({"cannot read standard input: ", std::strerror(errno)});
    return false;
  }
  if (end == ReadEnd::EndOfInput) {
    FinishBytes(run.Splitter, take);
  }
  return true;
}

void FinishInput(InventoryRun& run) {
  if (run.Format->DirectoryRows) {
    FinishDirectoryRows(run.Directories, HeldRows(run));
  }
  if (StopSignal() != 0 || run.Failed) {
    return;
  }
  (void)FinishCheck(run.Check, run.Splitter);
  const RowFaults& faults = run.Faults;
  if (faults.Dates > LinesNamed) {
    Message({DecimalDigits(faults.Dates).View(), " dates in all were of no calendar and not stored"});
  }
  if (faults.LeftOut > LinesNamed) {
    Message({DecimalDigits(faults.LeftOut).View(),
             " rows in all repeated a path and were left out of the table"});
  }
  if (faults.Oversized > LinesNamed) {
    Message({DecimalDigits(faults.Oversized).View(),
             " sizes in all were of more than 2^63 - 1 bytes and left out"});
  }
}

int RunStatus(const InventoryRun& run, int status) {
  if (status != ExitDone) {
    return status;
  }
  const RowFaults& faults = run.Faults;
  return ListingSound(run.Check) && faults.Oversized == 0 && faults.Dates == 0 && faults.LeftOut == 0
             ? ExitDone
             : ExitDataFault;
}

}  // namespace unclist
