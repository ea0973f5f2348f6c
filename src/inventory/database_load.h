// What the two database formats (--sqlite, --postgres) share of a load: where the listing
// came from and when, the zone its times were read in, the counts of the share's rows
// filed, why a run's rows do not replace the share's, and the row the load adds to the
// table listings. Each format keeps its own engine and its own messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "inventory/directory_totals.h"
#include "inventory/inventory_database.h"
#include "inventory/inventory_row.h"
#include "inventory/inventory_run.h"

namespace unclist {

// When and from what the listing came: the input file's modification time and name when
// standard input is a regular file, else the time of the start and "standard input".
struct LoadSource {
  std::string ListedUtc;
  std::string Source;
};
LoadSource NoteLoadSource();

// The zone the listed times were read in: the run's, else TZ's, else the local zone's.
std::string_view ZoneName(const InventoryRun& run);

// The share's rows filed: its files and their bytes, and the rows flagged.
struct LoadCounts {
  std::uint64_t Files = 0;
  std::uint64_t Bytes = 0;
  std::uint64_t Flagged = 0;
};
void CountLoadRow(LoadCounts& counts, const InventoryRow& row, bool sized, std::uint64_t size) noexcept;

// Why the run's rows do not replace the share's in the database; "" when they do. A share
// the client could not list replaces them only where the database holds none of its rows
// (rowsHeld, asked only then).
std::string_view WhyNotReplaced(const InventoryRun& run, bool commitFlagged, std::uint64_t (*rowsHeld)());

// A directory's totals counted into the load's row in listings.
void CountListingDirectory(ListingRecord& listing, const DirectoryTotalsRow& row) noexcept;

// The rest of that row: the share, the source, the zone, the counts, and whether the
// listing was complete with nothing flagged.
void FillListing(ListingRecord& listing, const InventoryRun& run, std::string_view share,
                 const LoadSource& source, const LoadCounts& counts);

}  // namespace unclist
