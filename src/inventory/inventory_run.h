// One run of the inventory: a share client's output read through the front end
// (frontend/) exactly as unclist-clean reads it (the same root rule, checks, line numbers
// and messages), turned into rows and handed to the run's format (inventory_format.h).
//
// The path context is unclist's: a share header sets the share and empties the
// directory, a directory header sets the directory, and an entry's path is share +
// directory + "\" + name. What the inventory flags beyond the front end's checks (a date
// no calendar holds, a size past LargestSize, a second row of a path in the table) is
// named like a flagged line, the first LinesNamed of each, and counted here.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "frontend/line_splitter.h"
#include "frontend/listing_check.h"
#include "inventory/directory_rows.h"
#include "inventory/inventory_format.h"
#include "inventory/zone_clock.h"

namespace unclist {

struct RowFaults {
  std::uint64_t Dates = 0;      // dates no calendar holds
  std::uint64_t Oversized = 0;  // sizes past LargestSize
  std::uint64_t LeftOut = 0;    // rows of a share and path the table held already
};

struct InventoryRun {
  const InventoryFormat* Format = nullptr;
  ListingCheck Check;
  LineSplitter Splitter;
  std::string Share;          // the last share header, or the root given
  std::string Directory;      // the last directory header
  DirectoryRows Directories;  // when the format has them: every directory's row, once
  RowFaults Faults;
  std::string Zone;                      // the zone the listed times are read in, by its name
  ZoneClock Clock;                       // that zone's instants (OpenZone made it the process's zone)
  std::array<char, UtcTimeWidth> Utc{};  // the text of the row being written's ModifiedUtc,
  std::int64_t UtcSeconds = 0;           // and its UNIX seconds, when it has one
  bool Begun = false;                    // the format was told that the listing began
  bool Failed = false;                   // a share refused or a format failed: stop, status 2
};

// Starts the run of format over the input, with the share root given ("" for none).
void StartRun(InventoryRun& run, const InventoryFormat& format, std::string_view root);

// Reads standard input to its end through the check; false after a failed read (named).
// It stops early at a stop signal, a failure or a refusal.
bool ReadInput(InventoryRun& run);

// The end of the input: the rows still held, the check's last words and the counts of
// the faults beyond those named.
void FinishInput(InventoryRun& run);

// The status of a run whose format finished with status.
int RunStatus(const InventoryRun& run, int status);

// A failure of the run's own (the second share of an export, the database): named once,
// and the run stops.
void Stop(InventoryRun& run, std::initializer_list<std::string_view> parts);

// The row's size, when it fits LargestSize; else the size is named and counted (a size
// past 2^63 - 1, left out) and false.
bool SizeOfRow(InventoryRun& run, const InventoryRow& row, std::uint64_t& size);

}  // namespace unclist
