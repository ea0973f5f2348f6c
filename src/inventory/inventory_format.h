// The inventory's output formats behind one small interface: a table of functions that
// the reading loop (inventory_run.h) and the start-up call, so that neither asks which
// format it writes. Each format is a file of its own (csv_format.cpp, ncdu_format.cpp,
// sqlite_format.cpp) that holds its state and defines its table; InventoryFormats lists
// the tables, the default first. Adding a format is a file of this kind and a line in
// that list.
#pragma once

#include <span>
#include <string_view>

#include "command/stop_signals.h"
#include "inventory/inventory_row.h"

namespace unclist {

struct InventoryRun;

// What the command line gave a format.
struct FormatArguments {
  std::string_view File;       // the option's value, for a format that writes a file
  bool CommitFlagged = false;  // --commit-flagged
  int BusyMilliseconds = -1;   // --busy-timeout MILLISECONDS; -1 when not given
  bool Excel = false;          // --excel: a byte-order mark and CR LF, for spreadsheets
};

struct InventoryFormat {
  std::string_view Option;      // "--csv": the option that picks it
  std::string_view FileName;    // what the option's value names ("the database's file name"),
                                // "" for an option that takes none
  bool CommitsFlagged = false;  // takes --commit-flagged
  bool WritesStandardOutput = false;
  // Every directory gets a row of its own, once, after its header (directory_rows.h); a
  // format that nests its entries under their directories itself has none.
  bool DirectoryRows = false;
  StopMode Stop = StopMode::Immediate;  // Deferred: Abandon undoes the run before a stop ends it

  // Opens what the format writes; false once it said why (the run is abandoned).
  bool (*Start)(InventoryRun& run, const FormatArguments& arguments) = nullptr;
  // The listing has begun: a share header is known.
  void (*Begin)(InventoryRun& run) = nullptr;
  // A share's rows follow; false when the format refuses it (Stop said why).
  bool (*Share)(InventoryRun& run, std::string_view share) = nullptr;
  // The directory header run.Directory was read.
  void (*Directory)(InventoryRun& run) = nullptr;
  // A row; held: a directory's row held until its header, whose Directory need not be
  // run.Directory.
  void (*Row)(InventoryRun& run, InventoryRow& row, bool held) = nullptr;
  // The whole input was read: writes what is left, and the run's status so far.
  int (*Finish)(InventoryRun& run) = nullptr;
  // After a stop signal, a failure or a refusal: what the run wrote undone.
  void (*Abandon)(InventoryRun& run) = nullptr;
};

// Every format, the default first.
std::span<const InventoryFormat* const> InventoryFormats() noexcept;

}  // namespace unclist
