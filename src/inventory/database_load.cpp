/*
 * Gathers what a load records about its listing and decides whether the run's rows may replace the
 * share's. Rows and directory totals are counted one call at a time into LoadCounts and the
 * ListingRecord. FillListing copies the counts as they stand, so it belongs after the last
 * CountLoadRow; it leaves the directory counts to CountListingDirectory.
 */
#include "inventory/database_load.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

#include "frontend/listing_check.h"

namespace unclist {

LoadSource NoteLoadSource() {
  LoadSource source;
  struct stat input {};
  if (::fstat(STDIN_FILENO, &input) == 0 && S_ISREG(input.st_mode)) {
    source.ListedUtc = UtcOfSeconds(static_cast<std::int64_t>(input.st_mtim.tv_sec));
    std::array<char, 4096> name{};
    const ssize_t size = ::readlink("/proc/self/fd/0", name.data(), name.size());
    // readlink cuts a long name without an error and adds no NUL: a result of all 4096 bytes may
    // be cut, so it is dropped and the source becomes "standard input".
    if (size > 0 && static_cast<std::size_t>(size) < name.size()) {
      source.Source.assign(name.data(), static_cast<std::size_t>(size));
    }
  }
  if (source.ListedUtc.empty()) {
    source.ListedUtc = UtcNow();
  }
  if (source.Source.empty()) {
    source.Source = "standard input";
  }
  return source;
}

std::string_view ZoneName(const InventoryRun& run) {
  if (!run.Zone.empty()) {
    return run.Zone;
  }
  const char* zone = std::getenv("TZ");
  // A TZ set but empty counts as unset. The view may point into the run or the environment, so it
  // holds only while those stay unchanged.
  return zone != nullptr && *zone != '\0' ? std::string_view(zone) : std::string_view("localtime");
}

void CountLoadRow(LoadCounts& counts, const InventoryRow& row, bool sized, std::uint64_t size) noexcept {
  if (row.Kind == RowKind::File && row.InLayout) {
    ++counts.Files;
    // A file without a usable size still counts as a file, with 0 bytes.
    counts.Bytes += sized ? size : 0;
  }
  counts.Flagged += row.Fault.empty() ? 0U : 1U;
}

std::string_view WhyNotReplaced(const InventoryRun& run, bool commitFlagged, std::uint64_t (*rowsHeld)()) {
  const ListingCheck& check = run.Check;
  const bool flagged = !CheckClean(check) || run.Faults.Dates != 0 || run.Faults.Oversized != 0;
  if (check.Counts.ShareNotListed) {
    // Filed only where the database holds none of the share's rows: it then says that
    // the share could not be listed.
    return rowsHeld() == 0 ? "" : "the client could not list the share";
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
  // The first reason found wins, and commitFlagged lifts this last one alone: an empty or cut
  // listing stays refused.
  if (flagged && !commitFlagged) {
    return "lines of the listing are flagged (--commit-flagged files them all the same)";
  }
  return "";
}

void CountListingDirectory(ListingRecord& listing, const DirectoryTotalsRow& row) noexcept {
  // The row at depth 0 already counts the whole subtree, so it is assigned; summing every row
  // would count nested directories repeatedly.
  if (row.Depth == 0) {
    listing.Directories = row.SubtreeDirectories;
  }
  listing.UnlistedDirectories += row.Unlisted ? 1U : 0U;
}

void FillListing(ListingRecord& listing, const InventoryRun& run, std::string_view share,
                 const LoadSource& source, const LoadCounts& counts) {
  listing.Share = share;
  listing.ListedUtc = source.ListedUtc;
  listing.Zone = ZoneName(run);
  listing.Files = counts.Files;
  listing.Bytes = counts.Bytes;
  listing.FlaggedLines = counts.Flagged;
  // commitFlagged plays no part here: a load filed despite date faults is still recorded as not
  // complete.
  listing.Complete = ListingSound(run.Check) && run.Faults.Dates == 0 && run.Faults.Oversized == 0 &&
                     run.Faults.LeftOut == 0;
  listing.Source = source.Source;
  listing.Version = InventoryVersion();
}

}  // namespace unclist
