// unclist-space: where the space goes, from records on standard input: the bytes and the
// number of files beneath every share and every directory down to a depth.
//
// The totals are held in a table with one entry per share and per directory reported,
// found by its parent's entry and its name. The directories of the record before stand
// on a stack, share first, each with what the records beneath it added since it was put
// there: a record keeps the part of the stack its path shares with the record before
// (records come directory by directory), looks up only the directories below that part,
// and adds to the deepest one alone; a directory taken off the stack gives its sums to
// its entry and to the directory above it. So a record costs a pass over its path and
// the directories it enters, however deep it lies. Memory grows with the number of
// directories reported, not with the number of records. The table is sorted and written
// once the input ended, so a command that fails writes nothing on standard output.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "command/command.h"
#include "command/decimal.h"
#include "command/output_buffer.h"
#include "command/stop_signals.h"
#include "grammar/share_root.h"
#include "records/records.h"

namespace unclist {
namespace {

constexpr std::string_view Usage =
    "usage: unclist-space [DEPTH] [--human] < RECORDS\n"
    "Sum the sizes of the records on standard input per share and per directory, down to\n"
    "DEPTH levels below the share root (default 1; 0 gives each share's total alone).\n"
    "Standard output is a header line, then one line per share or directory,\n"
    "\n"
    "  BYTES<TAB>FILES<TAB>PATH\n"
    "\n"
    "each share's total first, then its directories, most bytes first:\n"
    "\n"
    "  unclist-space 2 --human < projects.records | head -n 20\n"
    "\n"
    "  --human      add a column SIZE before PATH, as du -h writes it (1.5K, 10M)\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Exit status: 0 the totals written, 2 a usage error or a line that is not a record\n"
    "of a share (nothing is written on standard output).\n";

constexpr OptionDefinition SpaceOptions[] = {{"--human"}};

// A depth beyond the deepest path changes nothing: a larger one is read as this.
constexpr std::uint64_t DeepestDepth = 999999;

struct Options {
  std::size_t Depth = 1;
  bool Human = false;
};

struct Entry {
  std::string Path;
  std::size_t Share = 0;  // the index of its share's entry
  std::uint64_t Files = 0;
  ExactTotal Bytes;
};

Options ParseArguments(const CommandLine& line) {
  Options options;
  options.Human = !line.Options.empty();  // --human, the one option
  bool depthGiven = false;
  for (const std::string_view arg : line.Operands) {
    std::uint64_t depth = 0;
    if (ReadDecimal(arg, depth, DeepestDepth) == DecimalRead::NotANumber) {
      UsageError({"not a depth (digits) or --human: ", arg});
    }
    if (depthGiven) {
      UsageError({"one depth only"});
    }
    depthGiven = true;
    options.Depth = static_cast<std::size_t>(depth);
  }
  return options;
}

constexpr std::size_t NoParent = SIZE_MAX;

struct Table {
  std::vector<Entry> Entries;
  // Keyed by the parent's index in Entries (NoParent for a share), in its bytes, then
  // the name: the share root without its last backslash, or a directory's name.
  std::unordered_map<std::string, std::size_t> Index;
  std::string Key;  // the key being looked up, kept to spare an allocation a lookup
};

// The entry of the share or directory `name` beneath `parent`, whose path is `path`,
// added when it is new.
std::size_t Find(Table& table, std::size_t parent, std::string_view name, std::string_view path) {
  char parentBytes[sizeof parent];
  std::memcpy(parentBytes, &parent, sizeof parent);
  table.Key.assign(parentBytes, sizeof parentBytes);
  table.Key.append(name);
  const auto [place, added] = table.Index.try_emplace(table.Key, table.Entries.size());
  if (added) {
    Entry entry;
    entry.Path = std::string(path);
    entry.Share = parent == NoParent ? table.Entries.size() : table.Entries[parent].Share;
    table.Entries.push_back(std::move(entry));
  }
  return place->second;
}

[[noreturn]] void BadLine(std::uint64_t number, std::string_view why) {
  const DecimalDigits at(number);
  Fatal({"line ", at.View(), ": ", why});
}

// The length of \\server\share\ at the start of path, or 0 when it does not start so.
std::size_t ShareRootLength(std::string_view path) noexcept {
  ShareRoot root;
  if (!ParseShareRoot(path, root) || root.Rest.empty()) {
    return 0;
  }
  return RootText(root).size() + 1;
}

// The share or a directory of the current path: the backslash that ends it, its entry,
// and what the records beneath it added since it was put on the stack.
struct Level {
  std::size_t End = 0;
  std::size_t Entry = 0;
  std::uint64_t Files = 0;
  ExactTotal Bytes;
};

// The share and the directories down to the depth of the record before, and its path up
// to and with the backslash that ends the last of them.
struct Stack {
  std::vector<Level> Levels;
  std::string Held;
};

void AddTotal(ExactTotal& total, std::uint64_t& files, const Level& level) {
  files += level.Files;
  AddSize(total, TotalText(level.Bytes));
}

// Takes the levels from `kept` on off the stack, the deepest first, each giving its sums
// to its entry and to the level above it.
void Leave(Table& table, Stack& stack, std::size_t kept) {
  std::vector<Level>& levels = stack.Levels;
  while (levels.size() > kept) {
    const Level& level = levels.back();
    Entry& entry = table.Entries[level.Entry];
    AddTotal(entry.Bytes, entry.Files, level);
    if (levels.size() > 1) {
      Level& above = levels[levels.size() - 2];
      AddTotal(above.Bytes, above.Files, level);
    }
    levels.pop_back();
  }
}

// How many levels of the stack path shares: those whose backslash lies within the start
// it has in common with the path before.
std::size_t SharedLevels(const Stack& stack, std::string_view path) noexcept {
  const std::string_view held = stack.Held;
  std::size_t common = held.size();
  if (path.substr(0, common) != held) {
    const std::size_t shorter = std::min(held.size(), path.size());
    common = static_cast<std::size_t>(
        std::mismatch(held.begin(), held.begin() + shorter, path.begin()).first - held.begin());
  }
  std::size_t kept = stack.Levels.size();
  while (kept > 0 && stack.Levels[kept - 1].End >= common) {
    --kept;
  }
  return kept;
}

// Puts the path's share, when the stack holds none, and its directories below the stack
// down to the depth on the stack.
void Enter(const Options& options, Table& table, Stack& stack, std::string_view path, std::uint64_t number) {
  std::vector<Level>& levels = stack.Levels;
  if (levels.empty()) {
    const std::size_t root = ShareRootLength(path);
    if (root == 0) {
      BadLine(number, "not a record of a share: it does not begin with \\\\server\\share\\");
    }
    const std::string_view share = path.substr(0, root - 1);
    levels.push_back(Level{root - 1, Find(table, NoParent, share, share), 0, {}});
  }
  for (std::size_t at = levels.back().End + 1; levels.size() <= options.Depth;) {
    const std::size_t slash = path.find('\\', at);
    if (slash == std::string_view::npos) {
      break;
    }
    const std::size_t parent = levels.back().Entry;
    levels.push_back(
        Level{slash, Find(table, parent, path.substr(at, slash - at), path.substr(0, slash)), 0, {}});
    at = slash + 1;
  }
}

void Sum(const Options& options, Table& table) {
  RecordReader reader;
  StartReading(reader, STDIN_FILENO);
  std::string_view line;
  std::uint64_t number = 0;
  Stack stack;
  while (NextLine(reader, line)) {
    ++number;
    std::string_view path;
    std::string_view size;
    if (!SplitRecord(line, path, size)) {
      BadLine(number, "not a record: no bar followed by the digits of a size at its end");
    }
    const std::size_t before = stack.Levels.size();
    const std::size_t kept = SharedLevels(stack, path);
    Leave(table, stack, kept);
    Enter(options, table, stack, path, number);
    Level& deepest = stack.Levels.back();
    ++deepest.Files;
    AddSize(deepest.Bytes, size);
    if (kept != before || stack.Levels.size() != before) {
      stack.Held.assign(path.substr(0, deepest.End + 1));
    }
  }
  if (reader.Error != 0) {
    if (reader.Error == EISDIR) {
      Fatal({"standard input is a directory"});
    }
    Fatal({"cannot read standard input: ", std::strerror(reader.Error)});
  }
  Leave(table, stack, 0);
}

void Write(const Options& options, const Table& table) {
  const std::vector<Entry>& entries = table.Entries;
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  // Largest first, equal bytes by path; each share's entries after it, the share first.
  auto byBytes = [&](std::size_t a, std::size_t b) {
    const int bytes = CompareTotals(entries[a].Bytes, entries[b].Bytes);
    return bytes != 0 ? bytes > 0 : entries[a].Path < entries[b].Path;
  };
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const std::size_t shareA = entries[a].Share;
    const std::size_t shareB = entries[b].Share;
    if (shareA != shareB) {
      return byBytes(shareA, shareB);
    }
    const bool aIsShare = shareA == a;
    const bool bIsShare = shareB == b;
    if (aIsShare != bIsShare) {
      return aIsShare;
    }
    return byBytes(a, b);
  });
  static OutputBuffer out;
  Put(out, options.Human ? "BYTES\tFILES\tSIZE\tPATH\n" : "BYTES\tFILES\tPATH\n");
  for (const std::size_t i : order) {
    const Entry& entry = entries[i];
    std::string text = TotalText(entry.Bytes);
    text.push_back('\t');
    AppendDecimal(text, entry.Files);
    text.push_back('\t');
    if (options.Human) {
      text.append(HumanSize(entry.Bytes));
      text.push_back('\t');
    }
    text.append(entry.Path);
    text.push_back('\n');
    Put(out, text);
  }
  // A reader that went away raises SIGPIPE, which ends the command (status 141).
  (void)FinishOutput(out);
}

int Run(const CommandLine& line) {
  const Options options = ParseArguments(line);
  struct stat input {};
  if (::fstat(STDIN_FILENO, &input) == 0 && S_ISDIR(input.st_mode)) {
    Fatal({"standard input is a directory"});
  }
  Table table;
  Sum(options, table);
  Write(options, table);
  return ExitDone;
}

}  // namespace
}  // namespace unclist

int main(int argc, char** argv) {
  using namespace unclist;
  return Run(StartCommand(
      {"unclist-space", Usage, ReadsStandardInput | WritesStandardOutput, StopMode::Immediate, SpaceOptions},
      argc, argv));
}
