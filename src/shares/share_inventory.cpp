#include "shares/share_inventory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "command/child_process.h"
#include "command/command.h"
#include "command/decimal.h"
#include "command/stop_signals.h"
#include "frontend/listing_check.h"
#include "shares/arguments.h"

namespace unclist {
namespace {

// A running child without a pidfd to poll is looked at this often (it ends in its own
// time, while the shares run).
constexpr long TendMilliseconds = 5;
// The lines of a failed child's standard error shown after its share, at most.
constexpr std::size_t MessagesShown = 20;
constexpr std::size_t MessagesRead = std::size_t{64} * 1024;

std::string ErrorText(int error) { return std::strerror(error); }

void Note(ShareInventory& inventory, std::size_t share, std::string what) {
  inventory.Say({inventory.Listings[share].Root, ": not filed: ", what});
  inventory.Failures.push_back({share, std::move(what)});
}

std::string Target(const ShareInventory& inventory, bool database) {
  return database ? inventory.Database
                  : inventory.CsvDirectory + "/" +
                        InventoryCsvName(inventory.Listings[inventory.Running.Share].Root);
}

void CloseDescriptor(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// Starts unclist-inventory on the listing of the job's share, for its database or its
// CSV; false, named and noted, when it cannot be started.
bool StartStep(ShareInventory& inventory, bool database) {
  const ShareListing& listing = inventory.Listings[inventory.Running.Share];
  const std::string target = Target(inventory, database);
  const int in = ::open(listing.Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    Note(inventory, inventory.Running.Share,
         "cannot read its client's output in " + listing.Path + ": " + ErrorText(errno));
    return false;
  }
  int out = -1;
  if (database) {
    out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  } else if (OpenOutputFile(inventory.Csv, target)) {
    out = inventory.Csv.Descriptor;
  } else {
    Note(inventory, inventory.Running.Share,
         "cannot create a file beside " + target + ": " + OutputFileFailure(inventory.Csv, errno));
    ::close(in);
    return false;
  }
  inventory.Messages = ::memfd_create("unclist-inventory-messages", MFD_CLOEXEC);
  std::vector<const char*> argv{inventory.Program.c_str()};
  if (database) {
    argv.insert(argv.end(), {inventory.DatabaseOption.c_str(), inventory.Database.c_str()});
  } else {
    argv.push_back("--csv");
  }
  argv.insert(argv.end(), {listing.Root.c_str(), nullptr});
  inventory.Pid = StartChild(argv.data(), environ, in, out, inventory.Messages);
  const int error = errno;
  ::close(in);
  if (database) {
    ::close(out);
  }
  if (inventory.Pid < 0) {
    CloseDescriptor(inventory.Messages);
    DiscardOutputFile(inventory.Csv);
    Note(inventory, inventory.Running.Share, "cannot start " + inventory.Program + ": " + ErrorText(error));
    return false;
  }
  inventory.Pidfd = OpenPidfd(inventory.Pid);
  inventory.DatabaseStep = database;
  return true;
}

// The child's standard error, each line after the share, the first MessagesShown of them.
void ShowMessages(ShareInventory& inventory) {
  if (inventory.Messages < 0) {
    return;
  }
  std::string text(MessagesRead, '\0');
  const ssize_t got = ::pread(inventory.Messages, text.data(), text.size(), 0);
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  std::size_t shown = 0;
  for (std::size_t at = 0; at < text.size() && shown < MessagesShown; ++shown) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    inventory.Say({inventory.Listings[inventory.Running.Share].Root, ": ",
                   ShownText(std::string_view(text).substr(at, end - at))});
    at = end + 1;
  }
}

std::string StatusText(int status) {
  if (WIFSIGNALED(status)) {
    return "was ended by signal " + Decimal(static_cast<unsigned>(WTERMSIG(status)));
  }
  return "exited with status " + Decimal(static_cast<unsigned>(WEXITSTATUS(status)));
}

// The step's child ended with status: its CSV committed or discarded, its failure noted.
void EndStep(ShareInventory& inventory, int status) {
  const ShareListing& listing = inventory.Listings[inventory.Running.Share];
  const bool exited = WIFEXITED(status);
  const int code = exited ? WEXITSTATUS(status) : -1;
  // Status 1 is a listing with gaps (or faults the CSV shows in its rows); in the database,
  // only the rows of a share with gaps are filed then.
  const bool filed = code == ExitDone || (code == ExitDataFault && (!inventory.DatabaseStep || listing.Gaps));
  // A connection string is not shown: it may hold a password.
  const std::string where = !inventory.DatabaseStep                    ? ""
                            : inventory.DatabaseOption == "--postgres" ? " in the PostgreSQL database"
                                                                       : " in " + inventory.Database;
  if (!filed) {
    ShowMessages(inventory);
    DiscardOutputFile(inventory.Csv);
    Note(inventory, inventory.Running.Share,
         "unclist-inventory " + StatusText(status) + where +
             (inventory.DatabaseStep ? "; its rows there are as they were" : ""));
  } else if (!inventory.DatabaseStep && !CommitOutputFile(inventory.Csv)) {
    const int error = errno;
    Note(inventory, inventory.Running.Share,
         "cannot write " + inventory.Csv.Target + ": " + OutputFileFailure(inventory.Csv, error) +
             KeptIn(inventory.Csv, "; it is kept in "));
  }
  CloseDescriptor(inventory.Messages);
}

// Reaps the child when it has ended; true once it is reaped (or there is none).
bool ReapChild(ShareInventory& inventory) {
  if (inventory.Pid < 0) {
    return true;
  }
  int status = 0;
  {
    const StopSignalsBlocked blocked;
    if (::waitpid(inventory.Pid, &status, WNOHANG) != inventory.Pid) {
      return false;
    }
    UnregisterChildGroup(inventory.Pid);
  }
  inventory.Pid = -1;
  CloseDescriptor(inventory.Pidfd);
  EndStep(inventory, status);
  return true;
}

// The job's share is filed or given up: its spool goes.
void EndJob(ShareInventory& inventory) {
  DiscardOutputFile(inventory.Listings[inventory.Running.Share].Spool);
  inventory.Running = {};
}

}  // namespace

bool InventoryWanted(const ShareInventory& inventory) {
  return !inventory.Database.empty() || !inventory.CsvDirectory.empty();
}

void StartListing(ShareInventory& inventory, std::size_t share, const std::string& root,
                  const std::string& keptPath) {
  if (!InventoryWanted(inventory)) {
    return;
  }
  inventory.Listings.resize(std::max(inventory.Listings.size(), share + 1));
  ShareListing& listing = inventory.Listings[share];
  listing.Root = root;
  // A share listed again (--retries) is filed from its last try alone.
  DiscardOutputFile(listing.Spool);
  listing.Path.clear();
  if (!keptPath.empty()) {
    listing.Path = keptPath;
  } else if (OpenOutputFile(listing.Spool, inventory.SpoolBeside)) {
    listing.Path = listing.Spool.Temporary;
  } else {
    Note(inventory, share,
         "cannot spool its client's output beside " + inventory.SpoolBeside + ": " +
             OutputFileFailure(listing.Spool, errno));
  }
}

void AddListingBytes(ShareInventory& inventory, std::size_t share, std::string_view bytes) {
  if (share >= inventory.Listings.size()) {
    return;
  }
  ShareListing& listing = inventory.Listings[share];
  if (listing.Spool.Temporary.empty() || WriteOutputFile(listing.Spool, bytes)) {
    return;
  }
  const int error = errno;
  DiscardOutputFile(listing.Spool);
  listing.Path.clear();
  Note(inventory, share, "cannot spool its client's output: " + ErrorText(error));
}

void FileShare(ShareInventory& inventory, std::size_t share, bool complete, bool gaps) {
  if (share >= inventory.Listings.size()) {
    return;
  }
  ShareListing& listing = inventory.Listings[share];
  if (!complete || listing.Path.empty()) {
    DiscardOutputFile(listing.Spool);
    return;
  }
  listing.Gaps = gaps;
  if (listing.Spool.Descriptor >= 0) {
    // Waiting for its turn: read by name, holding no descriptor.
    CloseDescriptor(listing.Spool.Descriptor);
  }
  inventory.Waiting.push_back({share, true, !inventory.Database.empty(), !inventory.CsvDirectory.empty()});
}

long TendInventory(ShareInventory& inventory) {
  while (true) {
    if (!ReapChild(inventory)) {
      return inventory.Pidfd >= 0 ? -1 : TendMilliseconds;
    }
    InventoryJob& job = inventory.Running;
    if (!job.Database && !job.Csv) {
      if (job.Active) {
        EndJob(inventory);
      }
      if (inventory.Waiting.empty()) {
        return -1;
      }
      inventory.Running = inventory.Waiting.front();
      inventory.Waiting.pop_front();
      continue;
    }
    // The database first; a step that cannot start is noted, and the next one is tried.
    const bool database = job.Database;
    (database ? job.Database : job.Csv) = false;
    (void)StartStep(inventory, database);
  }
}

bool InventoryIdle(const ShareInventory& inventory) {
  return inventory.Pid < 0 && inventory.Waiting.empty() && !inventory.Running.Active;
}

void DiscardListings(ShareInventory& inventory) noexcept {
  for (ShareListing& listing : inventory.Listings) {
    DiscardOutputFile(listing.Spool);
  }
  DiscardOutputFile(inventory.Csv);
}

}  // namespace unclist
