#include "compare/sides.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "command/child_process.h"
#include "command/command.h"
#include "command/decimal.h"
#include "command/stop_signals.h"
#include "compare/sort_key.h"
#include "records/records.h"

namespace unclist {
namespace {

// The keys a side gathers before it writes them to its sort.
constexpr std::size_t KeysBlock = std::size_t{1} << 20;

// Whether status is that of the file on descriptor 0: a side named /dev/stdin or the like.
// When standard input was closed, that is the /dev/null the command kit put in its place.
bool IsStandardInput(const struct stat& status) noexcept {
  struct stat input {};
  return ::fstat(STDIN_FILENO, &input) == 0 && input.st_dev == status.st_dev && input.st_ino == status.st_ino;
}

// How reading a side ended: every key written, sort gone (its status tells why), or a
// fault, with the message that names it.
struct Feed {
  enum class End { Done, SortGone, Failed };
  End How = End::Done;
  std::string Said;
};

// Set when OLD failed: NEW stops reading, as OLD's fault is the one named. NEW's fault
// does not stop OLD, which may hold one of its own, so the fault named is always the
// first in the order of the files.
std::atomic<bool> Abandoned{false};

bool UnderRoot(const CompareOptions& options, std::string_view path, std::string_view head) noexcept {
  return path.size() >= head.size() && (options.IgnoreCase ? SameFolded(path.substr(0, head.size()), head)
                                                           : path.substr(0, head.size()) == head);
}

// Reads one side, checks every line and writes its keys to its sort. Runs for both sides
// at once, so it reports instead of ending the command.
Feed FeedSide(const CompareOptions& options, std::size_t index, int sortInput) {
  const Side& side = options.Sides[index];
  const char sideMark = static_cast<char>('1' + index);
  const std::string_view head = side.Head;
  RecordReader reader;
  StartReading(reader, side.Descriptor);
  std::string keys;
  keys.reserve(KeysBlock + 65536);
  std::uint64_t number = 0;
  std::string_view line;
  Feed feed;
  auto bad = [&](std::string_view why, std::string_view more = {}) {
    feed.How = Feed::End::Failed;
    feed.Said.append(side.File).append(": line ").append(DecimalDigits(number).View()).append(": ");
    feed.Said.append(why).append(more);
    Abandoned = index == 0;
    return feed;
  };
  while (NextLine(reader, line)) {
    ++number;
    std::string_view whole;
    std::string_view size;
    if (!SplitRecord(line, whole, size)) {
      return bad("not a record: no bar followed by the digits of a size at its end");
    }
    if (!UnderRoot(options, whole, head)) {
      return bad("does not begin with ", std::string(side.Root) + " and a backslash");
    }
    // The path keeps the backslash after the root.
    AppendKey(keys, whole.substr(head.size() - 1), sideMark, number, size, options.IgnoreCase);
    if (keys.size() >= KeysBlock) {
      if (!WriteToChild(sortInput, keys.data(), keys.size())) {
        feed.How = Feed::End::SortGone;
        return feed;
      }
      keys.clear();
      if (Abandoned) {
        feed.How = Feed::End::Failed;  // the other side's fault is the one reported
        return feed;
      }
    }
  }
  if (reader.Error != 0) {
    feed.How = Feed::End::Failed;
    feed.Said.append(side.File).append(": reading failed: ").append(std::strerror(reader.Error));
    Abandoned = index == 0;
    return feed;
  }
  if (!keys.empty() && !WriteToChild(sortInput, keys.data(), keys.size())) {
    feed.How = Feed::End::SortGone;
  }
  return feed;
}

}  // namespace

void OpenSides(CompareOptions& options) {
  for (Side& side : options.Sides) {
    side.Descriptor = ::open(side.File, O_RDONLY | O_CLOEXEC);
    if (side.Descriptor < 0) {
      const int error = errno;
      Fatal(
          {side.File,
           error == ENOENT ? ": no such file" : (error == EACCES ? ": not readable" : ": cannot be opened: "),
           error == ENOENT || error == EACCES ? "" : std::strerror(error)});
    }
    struct stat status {};
    if (::fstat(side.Descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
      Fatal({side.File, ": is a directory"});
    }
    if (IsStandardInput(status) && !IsOpenDescriptor(STDIN_FILENO)) {
      Fatal({side.File, ": cannot read standard input: it is closed"});
    }
  }
}

void FeedSorts(const CompareOptions& options, Sorter (&sorters)[2]) {
  // NEW's thread runs with the stop signals blocked, so that their handler runs on this
  // thread.
  Feed feeds[2];
  {
    std::thread readingNew;
    {
      const StopSignalsBlocked blocked;
      readingNew = std::thread([&] {
        feeds[1] = FeedSide(options, 1, sorters[1].Input);
        ::close(sorters[1].Input);
      });
    }
    feeds[0] = FeedSide(options, 0, sorters[0].Input);
    ::close(sorters[0].Input);
    readingNew.join();
  }
  // The first fault in the order of the files decides.
  for (const Feed& feed : feeds) {
    if (feed.How == Feed::End::Failed && !feed.Said.empty()) {
      Fatal({feed.Said});
    }
  }
  for (std::size_t s = 0; s < 2; ++s) {
    if (feeds[s].How == Feed::End::SortGone) {
      FinishSort(sorters[s]);  // it went away: its status says why
      Fatal({"sort stopped reading"});
    }
  }
}

}  // namespace unclist
