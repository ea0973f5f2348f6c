// unclist-compare: the records of one share before and after, or of the source and the
// target of a copy, compared path by path.
//
// Every record of OLD and NEW is checked and written to a child `sort` (C locale, its
// temporary files in $TMPDIR) as a sort key: the path, with every byte 0x00 written as
// 0x00 0x01, then 0x00 0x00, the side (1 for OLD, 2 for NEW), the line number (its count
// of digits as one character, then the digits, so that keys order by number) and the
// size; with --ignore-case the key holds the folded path and the path as written follows
// the size after a bar. No byte of a path sorts below 0x00 0x00 and no path holds that
// pair, so keys sort by path as the paths themselves do, and the lines of one path stand
// together, in line order. Each side has a sort of its own (both fed at once, NEW by a
// thread of its own, each with a buffer of 256 MiB beyond which it spills to $TMPDIR), and one pass
// over the two sorted streams, as a merge, writes the differences into an unnamed
// temporary file, which goes to standard output only once everything held: a command
// that fails writes nothing there. The command itself holds a block of input, a block of
// output and one path a side at a time.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "command/child_process.h"
#include "command/command.h"
#include "command/stop_signals.h"
#include "frontend/listing_check.h"
#include "records/records.h"

namespace unclist {
namespace {

constexpr std::string_view Usage =
    "Usage: unclist-compare [--ignore-case] OLD-ROOT OLD NEW-ROOT NEW\n"
    "Compare the records of the share OLD-ROOT in the file OLD with those of NEW-ROOT in\n"
    "NEW, path by path: one line per difference on standard output, sorted by path,\n"
    "\n"
    "  -<TAB>PATH|SIZE                 only in OLD\n"
    "  +<TAB>PATH|SIZE                 only in NEW\n"
    "  ~<TAB>PATH|OLD-SIZE|NEW-SIZE    in both, with different sizes\n"
    "\n"
    "and a summary of the counts and of the bytes only in either on standard error.\n"
    "Each ROOT is a share's UNC root, such as '\\\\srv\\data' (quoted for the shell).\n"
    "\n"
    "      --ignore-case  paths whose ASCII letters differ only in case are one path,\n"
    "                     as on a case-blind share\n"
    "      --help         show this help and exit\n"
    "      --version      show the version and exit\n"
    "\n"
    "Exit status: 0 the same paths at the same sizes, 1 they differ, 2 a usage or input\n"
    "error (nothing is written on standard output).\n";

// The sort's buffer: what the child may hold before it spills to $TMPDIR.
constexpr const char* SortBuffer = "256M";

struct Side {
  const char* Root = nullptr;
  const char* File = nullptr;
  int Descriptor = -1;
  std::string Head;  // the root and a backslash
};

struct Options {
  bool IgnoreCase = false;
  Side Sides[2];
};

char Folded(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameFolded(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Folded(a[i]) != Folded(b[i])) {
      return false;
    }
  }
  return true;
}

std::string TemporaryDirectory() {
  const char* const tmpdir = std::getenv("TMPDIR");
  return tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp";
}

// "the temporary directory DIR ($TMPDIR) is full", the message for a full $TMPDIR.
[[noreturn]] void TemporaryDirectoryFull(std::string_view detail) {
  const std::string directory = TemporaryDirectory();
  Message({"the temporary directory ", directory, " ($TMPDIR) is full", detail.empty() ? "" : ": ", detail});
  StopChildGroups();
  std::exit(ExitFailure);
}

[[noreturn]] void Fail(std::initializer_list<std::string_view> parts) {
  Message(parts);
  StopChildGroups();
  std::exit(ExitFailure);
}

Options ParseArguments(int argc, char** argv) {
  Options options;
  std::vector<const char*> operands;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!options_end && arg == "--ignore-case") {
      options.IgnoreCase = true;
    } else if (!options_end && arg == "--") {
      options_end = true;
    } else if (!options_end && arg.size() > 1 && arg[0] == '-') {
      UsageError({"unknown option ", arg});
    } else {
      operands.push_back(argv[i]);
    }
  }
  if (operands.size() != 4) {
    UsageError({"usage: unclist-compare [--ignore-case] OLD-ROOT OLD NEW-ROOT NEW"});
  }
  for (std::size_t s = 0; s < 2; ++s) {
    Side& side = options.Sides[s];
    side.Root = operands[2 * s];
    side.File = operands[2 * s + 1];
    const std::string_view root = side.Root;
    if (!IsShareRoot(root)) {
      UsageError({"not a share root of the form \\\\SERVER\\SHARE: ", root});
    }
    side.Head = std::string(root) + "\\";
  }
  return options;
}

// Whether status is that of the file on descriptor 0: a side named /dev/stdin or the like.
// When standard input was closed, that is the /dev/null the command kit put in its place.
bool IsStandardInput(const struct stat& status) noexcept {
  struct stat input {};
  return ::fstat(STDIN_FILENO, &input) == 0 && input.st_dev == status.st_dev && input.st_ino == status.st_ino;
}

void OpenSides(Options& options) {
  for (Side& side : options.Sides) {
    side.Descriptor = ::open(side.File, O_RDONLY | O_CLOEXEC);
    if (side.Descriptor < 0) {
      const int error = errno;
      Fail(
          {side.File,
           error == ENOENT ? ": no such file" : (error == EACCES ? ": not readable" : ": cannot be opened: "),
           error == ENOENT || error == EACCES ? "" : std::strerror(error)});
    }
    struct stat status {};
    if (::fstat(side.Descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
      Fail({side.File, ": is a directory"});
    }
    if (IsStandardInput(status) && !IsOpenDescriptor(STDIN_FILENO)) {
      Fail({side.File, ": cannot read standard input: it is closed"});
    }
  }
}

// An unnamed file in $TMPDIR for the differences, gone with the command however it ends.
int OpenDifferences() {
  const std::string directory = TemporaryDirectory();
  int descriptor = ::open(directory.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
  if (descriptor < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    std::string name = directory + "/.unclist-compare.XXXXXX";
    const StopSignalsBlocked blocked;
    descriptor = ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor >= 0) {
      ::unlink(name.c_str());
    }
  }
  if (descriptor < 0) {
    const int error = errno;
    if (error == ENOSPC || error == EDQUOT) {
      TemporaryDirectoryFull(std::strerror(error));
    }
    Fail({"cannot make a temporary file in ", directory, ": ", std::strerror(error)});
  }
  return descriptor;
}

struct Sorter {
  pid_t Child = -1;
  int Input = -1;   // we write the keys here
  int Output = -1;  // and read them sorted here
  int Errors = -1;  // what sort says
};

void MakePipe(int ends[2]) {
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    Fail({"cannot make a pipe: ", std::strerror(errno)});
  }
}

Sorter StartSort() {
  int input[2];
  int output[2];
  int errors[2];
  MakePipe(input);
  MakePipe(output);
  MakePipe(errors);
  // Larger pipes: fewer switches between the command and its sort.
  (void)::fcntl(input[1], F_SETPIPE_SZ, 1 << 20);
  (void)::fcntl(output[0], F_SETPIPE_SZ, 1 << 20);
  std::vector<std::string> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view text = *variable;
    if (text.substr(0, 7) != "LC_ALL=" && text.substr(0, 9) != "LANGUAGE=") {
      environment.emplace_back(text);
    }
  }
  environment.emplace_back("LC_ALL=C");
  std::vector<const char*> env;
  env.reserve(environment.size() + 1);
  for (const std::string& variable : environment) {
    env.push_back(variable.c_str());
  }
  env.push_back(nullptr);
  const char* const argv[] = {"sort", "-S", SortBuffer, nullptr};
  Sorter sorter;
  sorter.Child = StartChild(argv, env.data(), input[0], output[1], errors[1]);
  if (sorter.Child < 0) {
    Fail({"cannot start sort: ", std::strerror(errno)});
  }
  ::close(input[0]);
  ::close(output[1]);
  ::close(errors[1]);
  sorter.Input = input[1];
  sorter.Output = output[0];
  sorter.Errors = errors[0];
  return sorter;
}

// Waits for sort, and ends the command with a message when it failed.
void FinishSort(Sorter& sorter) {
  const int status = WaitChild(sorter.Child);
  sorter.Child = -1;
  if (status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    return;
  }
  // Its own words, one line: the child has ended, so they are all in the pipe.
  std::string said;
  char block[4096];
  (void)::fcntl(sorter.Errors, F_SETFL, O_NONBLOCK);
  for (ssize_t got = 0; (got = ::read(sorter.Errors, block, sizeof block)) > 0 && said.size() < 4096;) {
    said.append(block, static_cast<std::size_t>(got));
  }
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) {
    said.pop_back();
  }
  for (char& c : said) {
    c = c == '\n' ? ';' : c;
  }
  if (said.find("No space left on device") != std::string::npos ||
      said.find("Disk quota exceeded") != std::string::npos) {
    TemporaryDirectoryFull(said);
  }
  std::string how;
  if (status < 0) {
    how = std::strerror(errno);
  } else if (WIFSIGNALED(status)) {
    how = "killed by signal " + std::to_string(WTERMSIG(status));
  } else {
    how = "status " + std::to_string(WEXITSTATUS(status));
  }
  Fail({"sort failed (", how, ")", said.empty() ? "" : ": ", said});
}

// What a sort on PATH must give back for the probe: the lines whole and in byte order,
// NUL bytes and all, as the keys hold them (see the top of this file). A sort that ends a
// line at a NUL byte, or compares only up to one, gives something else.
constexpr std::string_view SortProbe{"a\0c\na\0a\na\0b\n", 12};
constexpr std::string_view SortProbeSorted{"a\0a\na\0b\na\0c\n", 12};

// Runs the sort once on the probe, and ends the command with a message when it is not a
// sort the keys can go through.
void CheckSortKeepsNulBytes() {
  Sorter sorter = StartSort();
  const bool written = WriteToChild(sorter.Input, SortProbe.data(), SortProbe.size());
  ::close(sorter.Input);
  std::string sorted;
  char block[64];
  for (;;) {
    const ssize_t got = ::read(sorter.Output, block, sizeof block);
    if (got > 0) {
      sorted.append(block, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(sorter.Output);
  FinishSort(sorter);  // a sort that failed says so first
  ::close(sorter.Errors);
  if (!written || sorted != SortProbeSorted) {
    Fail(
        {"the sort on PATH does not keep lines whole past a NUL byte: unclist-compare needs GNU sort, "
         "or another that does"});
  }
}

void AppendLineNumber(std::string& key, std::uint64_t number) {
  char digits[24];
  std::size_t at = sizeof digits;
  do {
    digits[--at] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  key.push_back(static_cast<char>('0' + (sizeof digits - at)));
  key.append(digits + at, sizeof digits - at);
}

// The sort key of one record (see the top of this file), and its LF.
void AppendKey(std::string& keys, std::string_view path, char side_mark, std::uint64_t number,
               std::string_view size, bool ignore_case) {
  const std::size_t start = keys.size();
  if (path.find('\0') == std::string_view::npos) {
    keys.append(path);
  } else {
    for (const char c : path) {
      keys.push_back(c);
      if (c == '\0') {
        keys.push_back('\1');
      }
    }
  }
  if (ignore_case) {
    for (std::size_t i = start; i < keys.size(); ++i) {
      keys[i] = Folded(keys[i]);
    }
  }
  keys.push_back('\0');
  keys.push_back('\0');
  keys.push_back(side_mark);
  AppendLineNumber(keys, number);
  keys.append(size);
  if (ignore_case) {
    keys.push_back('|');
    keys.append(path);
  }
  keys.push_back('\n');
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

// Reads one side, checks every line and writes its keys to its sort. Runs for both sides
// at once, so it reports instead of ending the command.
Feed FeedSide(const Options& options, std::size_t index, int sort_input) {
  const Side& side = options.Sides[index];
  const char side_mark = static_cast<char>('1' + index);
  const std::string_view head = side.Head;
  LineReader reader;
  StartReading(reader, side.Descriptor);
  std::string keys;
  keys.reserve(WriterBlockBytes + 65536);
  std::uint64_t number = 0;
  std::string_view line;
  Feed feed;
  auto bad = [&](std::string_view why, std::string_view more = {}) {
    feed.How = Feed::End::Failed;
    feed.Said.append(side.File).append(": line ").append(std::to_string(number)).append(": ");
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
    const bool under_root =
        whole.size() >= head.size() && (options.IgnoreCase ? SameFolded(whole.substr(0, head.size()), head)
                                                           : whole.substr(0, head.size()) == head);
    if (!under_root) {
      return bad("does not begin with ", std::string(side.Root) + " and a backslash");
    }
    // The path keeps the backslash after the root.
    AppendKey(keys, whole.substr(head.size() - 1), side_mark, number, size, options.IgnoreCase);
    if (keys.size() >= WriterBlockBytes) {
      if (!WriteToChild(sort_input, keys.data(), keys.size())) {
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
  if (!keys.empty() && !WriteToChild(sort_input, keys.data(), keys.size())) {
    feed.How = Feed::End::SortGone;
  }
  return feed;
}

// One sorted key, taken apart.
struct Key {
  std::string_view Encoded;  // the path as sorted, up to the 0x00 0x00
  char Side = '1';
  std::string_view Number;
  std::string_view Size;
  std::string_view Path;  // as the record holds it (still encoded without --ignore-case)
};

bool ParseKey(std::string_view line, bool ignore_case, Key& key) noexcept {
  std::size_t at = 0;
  for (;;) {
    const std::size_t zero = line.find('\0', at);
    if (zero == std::string_view::npos || zero + 1 >= line.size()) {
      return false;
    }
    if (line[zero + 1] == '\0') {
      at = zero;
      break;
    }
    at = zero + 2;
  }
  key.Encoded = line.substr(0, at);
  std::size_t next = at + 2;
  if (next + 2 > line.size()) {
    return false;
  }
  key.Side = line[next++];
  const int digits_count = line[next++] - '0';
  if (digits_count < 1 || digits_count > 20) {
    return false;
  }
  const auto digits = static_cast<std::size_t>(digits_count);
  if (next + digits > line.size()) {
    return false;
  }
  key.Number = line.substr(next, digits);
  next += digits;
  if (ignore_case) {
    const std::size_t bar = line.find('|', next);
    if (bar == std::string_view::npos) {
      return false;
    }
    key.Size = line.substr(next, bar - next);
    key.Path = line.substr(bar + 1);
  } else {
    key.Size = line.substr(next);
    key.Path = key.Encoded;
  }
  return true;
}

// The path as the record holds it.
void AppendPlain(std::string& out, std::string_view path, bool encoded) {
  if (!encoded || path.find('\0') == std::string_view::npos) {
    out.append(path);
    return;
  }
  for (std::size_t i = 0; i < path.size(); ++i) {
    out.push_back(path[i]);
    if (path[i] == '\0') {
      ++i;  // the 0x01 after it
    }
  }
}

struct Counts {
  std::uint64_t Gone = 0;
  std::uint64_t Added = 0;
  std::uint64_t Resized = 0;
  std::uint64_t Same = 0;
  ExactTotal GoneBytes;
  ExactTotal AddedBytes;
};

// One side's sorted keys, read a line at a time; the line before is kept, so that a path
// twice in one file is seen as two equal keys in a row.
struct Stream {
  const Side* Of = nullptr;
  Sorter* Sort = nullptr;
  LineReader Reader;
  std::string Line;  // the current line, copied out of the reader's buffer
  Key Parts;
  bool Has = false;
};

void Advance(const Options& options, Stream& stream) {
  const bool ignore_case = options.IgnoreCase;
  std::string_view line;
  if (!NextLine(stream.Reader, line)) {
    if (stream.Reader.Error != 0) {
      Fail({"reading from sort failed: ", std::strerror(stream.Reader.Error)});
    }
    stream.Has = false;
    return;
  }
  Key key;
  if (!ParseKey(line, ignore_case, key)) {
    FinishSort(*stream.Sort);  // a sort that failed says so first
    Fail({"sort gave a line that is not a key"});
  }
  if (stream.Has && key.Encoded == stream.Parts.Encoded) {
    std::string first_path;
    std::string second_path;
    AppendPlain(first_path, stream.Parts.Path, !ignore_case);
    AppendPlain(second_path, key.Path, !ignore_case);
    const char* const file = stream.Of->File;
    if (first_path == second_path) {
      Fail({file, ": lines ", stream.Parts.Number, " and ", key.Number, " hold the same path: ", first_path});
    }
    Fail({file, ": lines ", stream.Parts.Number, " and ", key.Number,
          " hold paths that differ only in case: ", first_path, " and ", second_path});
  }
  stream.Line.assign(line);
  (void)ParseKey(stream.Line, ignore_case, stream.Parts);
  stream.Has = true;
}

void WriteSingle(const Key& key, bool ignore_case, Counts& counts, BlockWriter& out, std::string& text) {
  const bool old = key.Side == '1';
  text.assign(old ? "-\t" : "+\t");
  AppendPlain(text, key.Path, !ignore_case);
  text.push_back('|');
  text.append(key.Size);
  text.push_back('\n');
  if (old) {
    ++counts.Gone;
    AddSize(counts.GoneBytes, key.Size);
  } else {
    ++counts.Added;
    AddSize(counts.AddedBytes, key.Size);
  }
  Put(out, text);
}

Counts Merge(const Options& options, Sorter (&sorters)[2], BlockWriter& out) {
  const bool ignore_case = options.IgnoreCase;
  Counts counts;
  Stream streams[2];
  for (int s = 0; s < 2; ++s) {
    streams[s].Of = &options.Sides[s];
    streams[s].Sort = &sorters[s];
    StartReading(streams[s].Reader, sorters[s].Output);
    Advance(options, streams[s]);
  }
  Stream& old = streams[0];
  Stream& now = streams[1];
  std::string text;
  while (old.Has || now.Has) {
    const int order = !old.Has ? 1 : (!now.Has ? -1 : old.Parts.Encoded.compare(now.Parts.Encoded));
    if (order < 0) {
      WriteSingle(old.Parts, ignore_case, counts, out, text);
      Advance(options, old);
    } else if (order > 0) {
      WriteSingle(now.Parts, ignore_case, counts, out, text);
      Advance(options, now);
    } else {
      if (SameSize(old.Parts.Size, now.Parts.Size)) {
        ++counts.Same;
      } else {
        ++counts.Resized;
        text.assign("~\t");
        AppendPlain(text, old.Parts.Path, !ignore_case);
        text.push_back('|');
        text.append(old.Parts.Size);
        text.push_back('|');
        text.append(now.Parts.Size);
        text.push_back('\n');
        Put(out, text);
      }
      Advance(options, old);
      Advance(options, now);
    }
  }
  return counts;
}

// Copies the differences to standard output. A reader that went away raises SIGPIPE,
// which ends the command as it ends any other (status 141, no message).
void WriteDifferences(int descriptor) {
  if (::lseek(descriptor, 0, SEEK_SET) != 0) {
    Fail({"cannot read the differences back: ", std::strerror(errno)});
  }
  std::vector<char> block(WriterBlockBytes);
  for (;;) {
    const ssize_t got = ::read(descriptor, block.data(), block.size());
    if (got == 0) {
      return;
    }
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      Fail({"cannot read the differences back: ", std::strerror(errno)});
    }
    if (!WriteAll(STDOUT_FILENO, block.data(), static_cast<std::size_t>(got))) {
      Fail({"writing standard output failed: ", std::strerror(errno)});
    }
  }
}

int Run(int argc, char** argv) {
  Options options = ParseArguments(argc, argv);
  OpenSides(options);
  CheckSortKeepsNulBytes();
  const int differences = OpenDifferences();
  // One sort a side, both fed at once: NEW's by a thread of its own, which runs with the
  // stop signals blocked, so that their handler runs on this thread.
  Sorter sorters[2];
  sorters[0] = StartSort();
  sorters[1] = StartSort();
  Feed feeds[2];
  {
    std::thread reading_new;
    {
      const StopSignalsBlocked blocked;
      reading_new = std::thread([&] {
        feeds[1] = FeedSide(options, 1, sorters[1].Input);
        ::close(sorters[1].Input);
      });
    }
    feeds[0] = FeedSide(options, 0, sorters[0].Input);
    ::close(sorters[0].Input);
    reading_new.join();
  }
  // The first fault in the order of the files decides.
  for (std::size_t s = 0; s < 2; ++s) {
    if (feeds[s].How == Feed::End::Failed && !feeds[s].Said.empty()) {
      Fail({feeds[s].Said});
    }
  }
  for (std::size_t s = 0; s < 2; ++s) {
    if (feeds[s].How == Feed::End::SortGone) {
      FinishSort(sorters[s]);  // it went away: its status says why
      Fail({"sort stopped reading"});
    }
  }
  BlockWriter out;
  out.Descriptor = differences;
  out.Block.reserve(WriterBlockBytes + 65536);
  const Counts counts = Merge(options, sorters, out);
  FinishSort(sorters[0]);
  FinishSort(sorters[1]);
  if (!FlushWriter(out)) {
    if (out.Error == ENOSPC || out.Error == EDQUOT) {
      TemporaryDirectoryFull(std::strerror(out.Error));
    }
    Fail({"cannot write the differences into ", TemporaryDirectory(), ": ", std::strerror(out.Error)});
  }
  WriteDifferences(differences);
  const std::string gone = std::to_string(counts.Gone);
  const std::string added = std::to_string(counts.Added);
  const std::string resized = std::to_string(counts.Resized);
  const std::string same = std::to_string(counts.Same);
  const std::string gone_bytes = TotalText(counts.GoneBytes);
  const std::string added_bytes = TotalText(counts.AddedBytes);
  Message({gone, " only in old (", gone_bytes, " bytes), ", added, " only in new (", added_bytes, " bytes), ",
           resized, " size differs, ", same, " same"});
  return counts.Gone + counts.Added + counts.Resized == 0 ? ExitDone : ExitDataFault;
}

}  // namespace
}  // namespace unclist

int main(int argc, char** argv) {
  unclist::StartCommand("unclist-compare", argc, argv, unclist::Usage, unclist::StopMode::Immediate);
  return unclist::Run(argc, argv);
}
