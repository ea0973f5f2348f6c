// unclist-shares' inventory in the same pass (--sqlite DB, --csv DIR): each share that
// ended complete, with or without gaps, filed by unclist-inventory from the client output
// the run already read, so that no share is listed twice.
//
// A share's client output is read from its kept listing (--keep-listings) or, without
// one, from a spool file beside RECORDS that this unit writes as the output is read and
// removes once the share is filed. unclist-inventory runs beside unclist-shares (as
// installed, or in the build directory), one child at a time (the database has one
// writer), the share's output on its standard input, `--sqlite DB ROOT` or `--csv ROOT`
// with its standard output into the CSV's temporary file, committed only when it
// succeeded. The child leads a process group of its own registered with stop_signals.h,
// as the shares' children are; its standard error is kept and shown only when it failed.
// Status 0 files the share; 1 files it when the share had gaps (for the CSV, always);
// anything else is named after the share and noted as a failure of the run's own. A
// failed share is not filed: its rows stay as they were.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "command/output_file.h"

namespace unclist {

// One share's client output, as the inventory reads it.
struct ShareListing {
  std::string Root;
  std::string Path;   // the kept listing or the spool; empty when there is none to read
  OutputFile Spool;   // the spool, when the listing is not kept
  bool Gaps = false;  // the share ended complete with gaps
};

// A share waiting to be filed, and what is left to do for it.
struct InventoryJob {
  std::size_t Share = 0;
  bool Active = false;    // taken from the queue, its steps begun
  bool Database = false;  // --sqlite still to do
  bool Csv = false;       // --csv still to do
};

// What the inventory could not do for a share, for its summary row.
struct InventoryFailure {
  std::size_t Share = 0;
  std::string What;
};

struct ShareInventory {
  std::string Program;                      // unclist-inventory
  std::string Database;                     // --sqlite DB or --postgres CONNINFO, or empty
  std::string DatabaseOption = "--sqlite";  // which of the two
  std::string CsvDirectory;                 // --csv DIR, or empty
  std::string SpoolBeside;                  // the file the spools are made beside (RECORDS)
  // Says a message (after the share's progress is taken off the terminal).
  std::function<void(std::initializer_list<std::string_view>)> Say;
  std::vector<ShareListing> Listings;  // by share
  std::deque<InventoryJob> Waiting;
  // The child running, and its step.
  pid_t Pid = -1;
  int Pidfd = -1;
  int Messages = -1;  // its standard error, kept in memory
  bool DatabaseStep = false;
  InventoryJob Running;
  OutputFile Csv;  // the CSV it writes
  std::vector<InventoryFailure> Failures;
};

// Whether --sqlite or --csv asked for an inventory.
bool InventoryWanted(const ShareInventory& inventory);

// The share's listing is about to be read: kept at keptPath, or (keptPath empty) spooled.
// A spool that cannot be made is named; the share is then not filed.
void StartListing(ShareInventory& inventory, std::size_t share, const std::string& root,
                  const std::string& keptPath);

// Bytes of the share's client output, into its spool when it has one.
void AddListingBytes(ShareInventory& inventory, std::size_t share, std::string_view bytes);

// The share ended: filed in its turn when it is complete (gaps: with gaps), else its spool
// goes and its rows stay as they were.
void FileShare(ShareInventory& inventory, std::size_t share, bool complete, bool gaps);

// Reaps the child when it ended, then starts the next step; returns the milliseconds
// within which to be called again, or -1 when nothing is running or waiting, or when the
// child running has a pidfd (Pidfd), which the caller polls to be called as it ends.
long TendInventory(ShareInventory& inventory);

// Whether every share asked for has been filed or given up.
bool InventoryIdle(const ShareInventory& inventory);

// Removes every spool still there (a run that ends before it filed them).
void DiscardListings(ShareInventory& inventory) noexcept;

}  // namespace unclist
