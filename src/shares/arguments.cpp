/*
 * Turns the parsed command line, the file of --shares-from and the environment into one
 * SharesArguments, or ends the command with a message. ParseSharesArguments runs the stages in a
 * fixed order: the options first, because the operand checks need the directories and the roots
 * file they name, then RECORDS and the roots, then the programs to run. The stages fill the same
 * struct, and the code after a UsageError or Fatal relies on that call not returning. The naming
 * functions and ParseDuration keep no state; the names are meant for roots that already passed
 * IsShareRoot.
 */
#include "shares/arguments.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>

#include "command/command.h"
#include "command/decimal.h"
#include "command/output_file.h"
#include "frontend/listing_check.h"
#include "grammar/share_root.h"

namespace unclist {
namespace {

// The most shares listed at once: each running share holds two children and some eight
// descriptors (the open-file limit is raised to fit).
constexpr std::size_t MaxJobs = 100;
// The message in TakeRetries and the usage text in main.cpp spell this bound out, so they must
// change with it.
constexpr std::uint64_t MaxRetries = 10;
// A kept listing is written as ".NAME.unclist-tmp.XXXXXX" first.
constexpr std::size_t MaxKeptName = NAME_MAX - 20;

// The regular-file test is needed because a directory with search permission passes access with
// X_OK too. stat follows symbolic links, so a link to an executable file counts.
bool IsExecutableFile(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The path of program as a shell's command search finds it: itself when it holds a
// slash, else the first executable file of that name in a directory of PATH.
std::string FindOnPath(const std::string& program) {
  // An empty result means not found; the callers test for that instead of catching an error.
  if (program.find('/') != std::string::npos) {
    return IsExecutableFile(program) ? program : std::string();
  }
  // Only an unset PATH takes the fixed list. A PATH that is set but empty is one empty entry, so
  // the current directory alone is searched.
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const std::size_t colon = rest.find(':');
    // Without a colon, substr takes the whole rest, so the last entry needs no case of its own.
    // "/a::/b" gives "/a", "." and "/b"; "/a:" gives "/a" and then ".".
    const std::string_view directory = rest.substr(0, colon);
    // An empty entry is the current directory.
    std::string candidate(directory.empty() ? std::string_view(".") : directory);
    candidate.append("/").append(program);
    if (IsExecutableFile(candidate)) {
      return candidate;
    }
    // This test must stay ahead of remove_prefix: npos + 1 wraps to 0, so the last entry would be
    // tried again without end.
    if (colon == std::string_view::npos) {
      return {};
    }
    rest.remove_prefix(colon + 1);
  }
}

// The companion program beside this program (as installed, or in the build directory),
// else on PATH.
std::string FindCompanion(const std::string& program) {
  char self[PATH_MAX];
  // readlink writes no closing NUL, so the string below is built from the returned length. A
  // failure (-1) is passed over and the search goes on to PATH.
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) {
    std::string beside(self, static_cast<std::size_t>(length));
    const std::size_t slash = beside.rfind('/');
    if (slash != std::string::npos) {
      // The slash is kept: "/opt/bin/unclist-shares" becomes "/opt/bin/", and then
      // "/opt/bin/unclist".
      beside.resize(slash + 1);
      beside += program;
      if (IsExecutableFile(beside)) {
        return beside;
      }
    }
  }
  return FindOnPath(program);
}

// LIST_SHARE split into words at spaces, tabs and newlines, as a shell splits an
// unquoted expansion with the default IFS (and, with globbing off, nothing more).
std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    at = text.find_first_not_of(" \t\n", at);
    if (at == std::string_view::npos) {
      break;
    }
    // The min turns npos into the end of the text for a last word with nothing after it. For " ls
    // -x" the words are cut at 1 to 3 and 4 to 6. Quotes and backslashes are ordinary bytes here,
    // so a word cannot hold a space.
    const std::size_t end = std::min(text.find_first_of(" \t\n", at), text.size());
    words.emplace_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

std::size_t ParseJobs(std::string_view text) {
  std::uint64_t jobs = 0;
  // The upper bound is ReadDecimal's limit; 0 reads as a number and needs the second test. The 100
  // in the message is written out and must follow MaxJobs.
  if (ReadDecimal(text, jobs, MaxJobs) != DecimalRead::Fits || jobs < 1) {
    UsageError({"JOBS must be a whole number from 1 to 100, not '", text, "'"});
  }
  return static_cast<std::size_t>(jobs);
}

bool IsDirectory(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

namespace {

// The server and the share of root, made safe as KeptListingName says, then suffix.
std::string KeptName(const std::string& root, std::string_view suffix) {
  // root is \\SERVER\SHARE, checked.
  ShareRoot parts;
  (void)ParseShareRoot(root, parts);
  // The lambda below appends to this one string for both parts, so its name.empty() test concerns
  // the whole file name: a '.' that begins the server becomes %2E, while one that begins the share
  // follows the comma and stays. A ',' or '%' inside a part is itself encoded, as %2C or %25, so
  // the bare comma marks the border and roots with different bytes get different names.
  std::string name;
  auto add = [&name](std::string_view part) {
    for (const char byte : part) {
      const auto value = static_cast<unsigned char>(byte);
      const bool plain = (value >= 'a' && value <= 'z') || (value >= 'A' && value <= 'Z') ||
                         (value >= '0' && value <= '9') || value == '_' || value == '-' ||
                         (value == '.' && !name.empty());
      if (plain) {
        name += byte;
      } else {
        constexpr std::string_view Hex = "0123456789ABCDEF";
        name += '%';
        // High half first: '$' is 0x24, which gives digits 2 and 4 and so "%24". value is
        // unsigned, so a byte from 0x80 up cannot give a negative index.
        name += Hex[value >> 4U];
        name += Hex[value & 15U];
      }
    }
  };
  add(parts.Server);
  name += ',';
  add(parts.Share);
  name += suffix;
  return name;
}

}  // namespace

std::string KeptListingName(const std::string& root) { return KeptName(root, ".client"); }

std::string KeptErrorsName(const std::string& root) { return KeptName(root, ".err"); }

std::string InventoryCsvName(const std::string& root) { return KeptName(root, ".csv"); }

std::string KeptOutcomeName(const std::string& root) { return KeptName(root, ".outcome"); }

long ParseDuration(std::string_view text) {
  // At most a week: a limit longer than that is no limit.
  constexpr std::uint64_t MostSeconds = std::uint64_t{7} * 24 * 3600;
  std::uint64_t unit = 1;
  if (!text.empty() && (text.back() == 's' || text.back() == 'm' || text.back() == 'h')) {
    // A number without a letter keeps unit at 1. Only one letter is removed, so the rest must be a
    // plain number: "1h30m" leaves "1h30" for ReadDecimal.
    unit = text.back() == 's' ? 1 : text.back() == 'm' ? 60 : 3600;
    text.remove_suffix(1);
  }
  std::uint64_t count = 0;
  // ReadDecimal bounds count to 604800 before the product is formed, so count * unit is at most
  // 604800 * 3600 and cannot overflow 64 bits. The product needs its own test: "168h" is exactly
  // 604800 and fits, "169h" is 608400 and gives 0.
  if (ReadDecimal(text, count, MostSeconds) != DecimalRead::Fits || count * unit > MostSeconds) {
    return 0;
  }
  // "5m" is 5 * 60 * 1000 = 300000. The largest result, 604800000, fits even a 32-bit long.
  return static_cast<long>(count * unit * 1000);
}

namespace {

// The checks of the options that name an output, as given.
void TakeSummary(std::string_view value, SharesArguments& arguments) {
  arguments.Summary = value;
  const std::string& summary = arguments.Summary;
  // The empty test comes first because back() on an empty string is undefined.
  if (summary.empty() || summary.back() == '/' || IsDirectory(summary)) {
    UsageError({"--summary must name a file: '", summary, "' is a directory"});
  }
}

void TakeDatabase(std::string_view value, SharesArguments& arguments) {
  // A filled DatabaseOption marks that a database was taken already, so the same option a second
  // time is refused like a mix of the two.
  if (!arguments.DatabaseOption.empty()) {
    UsageError({"one database at most: ", arguments.DatabaseOption, " and ", SqliteOption});
  }
  // DatabaseOption is only a view; it is set from the constant, which lives as long as the
  // program, and not from the command line's text.
  arguments.DatabaseOption = SqliteOption;
  arguments.Database = value;
  const std::string refusal = ExamineOutputTarget(arguments.Database).Refusal;
  if (value.empty() || !refusal.empty()) {
    UsageError({"--sqlite: cannot use '", value,
                "' as a database: ", refusal.empty() ? "the name is empty" : refusal});
  }
}

// --postgres CONNINFO: libpq's connection string, which unclist-inventory reads.
void TakePostgres(std::string_view value, SharesArguments& arguments) {
  if (!arguments.DatabaseOption.empty()) {
    UsageError({"one database at most: ", arguments.DatabaseOption, " and ", PostgresOption});
  }
  // Only emptiness is checked here; a malformed connection string passes this point.
  if (value.empty()) {
    UsageError({"--postgres needs a connection string, not an empty one"});
  }
  arguments.DatabaseOption = PostgresOption;
  arguments.Database = value;
}

void TakeCsvDirectory(std::string_view value, SharesArguments& arguments) {
  arguments.CsvDirectory = value;
  if (!IsDirectory(arguments.CsvDirectory)) {
    UsageError({"--csv: no directory '", value, "'"});
  }
}

// --share-timeout or --stall-timeout.
void TakeTimeout(const OptionFound& option, SharesArguments& arguments) {
  const long milliseconds = ParseDuration(option.Value);
  // ParseDuration gives 0 both for text it cannot read and for a zero duration, so "0" is refused
  // as well, and a 0 left in the field means that the option was not given.
  if (milliseconds == 0) {
    UsageError({option.Name, ": DURATION must be seconds from 1 to a week, as 90, 90s, 5m or 2h, not '",
                option.Value, "'"});
  }
  (option.Name == ShareTimeoutOption ? arguments.ShareTimeout : arguments.StallTimeout) = milliseconds;
}

void TakeRetries(std::string_view value, SharesArguments& arguments) {
  std::uint64_t retries = 0;
  if (ReadDecimal(value, retries, MaxRetries) != DecimalRead::Fits) {
    UsageError({"--retries: N must be a whole number from 0 to 10, not '", value, "'"});
  }
  arguments.Retries = static_cast<unsigned>(retries);
}

// The options, into arguments.
void TakeOptions(const CommandLine& line, SharesArguments& arguments) {
  // The last else takes --keep-listings by elimination, so an option added to SharesOptions needs
  // a branch of its own above it, or its value lands in KeepDirectory.
  for (const OptionFound& option : line.Options) {
    if (option.Name == JobsOption) {
      arguments.Jobs = ParseJobs(option.Value);
    } else if (option.Name == SharesFromOption) {
      arguments.SharesFrom = option.Value;
    } else if (option.Name == SummaryOption) {
      TakeSummary(option.Value, arguments);
    } else if (option.Name == SqliteOption) {
      TakeDatabase(option.Value, arguments);
    } else if (option.Name == PostgresOption) {
      TakePostgres(option.Value, arguments);
    } else if (option.Name == CsvOption) {
      TakeCsvDirectory(option.Value, arguments);
    } else if (option.Name == ResumeOption) {
      arguments.Resume = true;
    } else if (option.Name == ShareTimeoutOption || option.Name == StallTimeoutOption) {
      TakeTimeout(option, arguments);
    } else if (option.Name == RetriesOption) {
      TakeRetries(option.Value, arguments);
    } else {
      arguments.KeepDirectory = option.Value;
    }
  }
  // Tested after the loop because --resume may stand before --keep-listings.
  if (arguments.Resume && arguments.KeepDirectory.empty()) {
    UsageError({"--resume: give --keep-listings DIR, the directory of the kept listings"});
  }
}

// All of descriptor fd; false with errno set on a failed read.
bool ReadWhole(int fd, std::string& text) {
  char chunk[64 * 1024];
  while (true) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    // A read interrupted by a signal has delivered nothing and is simply repeated.
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return got == 0;
    }
    text.append(chunk, static_cast<std::size_t>(got));
  }
}

// A root of --shares-from and where it stands, for the messages.
struct ListedRoot {
  std::string Root;
  std::string Where;  // "" for an operand, else "FILE line N: "
};

bool IsBlank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

// The roots --shares-from names: one a line, a CR before the LF dropped, blank lines and
// lines whose first byte that is not blank is '#' passed over.
void ReadSharesFrom(const std::string& from, std::vector<ListedRoot>& roots) {
  const bool standardInput = from == "-";
  if (standardInput) {
    RefuseClosedStreams(ReadsStandardInput);
  }
  const int fd = standardInput ? STDIN_FILENO : ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  std::string text;
  // When open failed, ReadWhole is not called, so errno is still the one open set.
  if (fd < 0 || !ReadWhole(fd, text)) {
    UsageError(
        {"--shares-from: cannot read ", standardInput ? "standard input" : from, ": ", std::strerror(errno)});
  }
  if (!standardInput) {
    ::close(fd);
  }
  const std::string name = standardInput ? std::string("standard input") : from;
  std::string_view rest = text;
  // The count also advances on lines passed over by continue, so the number in a message is the
  // line's place in the file.
  for (std::uint64_t number = 1; !rest.empty(); ++number) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, end);
    // A last line without LF has end equal to rest.size(), and removing end + 1 bytes would go
    // past the end. For "a\nb" the two rounds remove 2 bytes and then 1.
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    const std::size_t first = line.find_first_not_of(" \t");
    // IsBlank must be asked first: on a blank line first is npos and may not be used as an index.
    // Leading blanks are looked past only to find '#'; a root keeps them, and they reach
    // IsShareRoot with it.
    if (IsBlank(line) || line[first] == '#') {
      continue;
    }
    roots.push_back({std::string(line), "--shares-from " + name + " line " + Decimal(number) + ": "});
  }
}

// Refuses a root that names a share named before it, however its letters' case differs:
// only roots of one length can be the same share.
void RefuseSameShare(const std::vector<ListedRoot>& roots) {
  std::map<std::size_t, std::vector<std::size_t>> byLength;
  for (std::size_t index = 0; index < roots.size(); ++index) {
    // The map holds indexes into roots, grouped by length, so a root is compared only with earlier
    // ones of its own length. Its index is added after the comparisons, which keeps it from
    // matching itself.
    std::vector<std::size_t>& same = byLength[roots[index].Root.size()];
    for (const std::size_t earlier : same) {
      if (SameShareRoot(roots[earlier].Root, roots[index].Root)) {
        if (roots[earlier].Root == roots[index].Root) {
          UsageError({roots[index].Where, "share root given twice: ", roots[index].Root});
        }
        UsageError({roots[index].Where, "share root given twice: ", roots[index].Root, " is the share ",
                    roots[earlier].Root, ", as the server compares names (the case of letters aside)"});
      }
    }
    same.push_back(index);
  }
}

void CheckOperands(const std::vector<std::string_view>& operands, SharesArguments& arguments) {
  if (operands.empty()) {
    UsageError({"no RECORDS and no SHARE-ROOT given"});
  }
  arguments.Records = std::string(operands.front());
  // Catches a forgotten RECORDS, where the first share root would otherwise be taken as the output
  // file.
  if (IsShareRoot(arguments.Records)) {
    UsageError({"RECORDS is the file the records go to, and '", arguments.Records,
                "' is a share root: name the file first"});
  }
  std::vector<ListedRoot> roots;
  for (std::size_t index = 1; index < operands.size(); ++index) {
    roots.push_back({std::string(operands[index]), {}});
  }
  if (!arguments.SharesFrom.empty()) {
    ReadSharesFrom(arguments.SharesFrom, roots);
  }
  if (roots.empty()) {
    UsageError({"no SHARE-ROOT given"});
  }
  for (const ListedRoot& listed : roots) {
    if (!IsShareRoot(listed.Root)) {
      UsageError({listed.Where, "not a share root of the form \\\\SERVER\\SHARE: ", ShownText(listed.Root)});
    }
    // ".outcome" is the longest of the suffixes used under --keep-listings, so this one test
    // covers ".client" and ".err" too. The encoded name is measured, not the root, since an
    // encoded byte takes three.
    if (!arguments.KeepDirectory.empty() && KeptOutcomeName(listed.Root).size() > MaxKeptName) {
      UsageError({listed.Where, "share root too long for a file name under --keep-listings: ", listed.Root});
    }
    if (!arguments.CsvDirectory.empty() && InventoryCsvName(listed.Root).size() > MaxKeptName) {
      UsageError({listed.Where, "share root too long for a file name under --csv: ", listed.Root});
    }
  }
  // Runs once the loop above has accepted each root's form, and before the strings are moved out
  // of roots.
  RefuseSameShare(roots);
  for (ListedRoot& listed : roots) {
    arguments.Roots.push_back(std::move(listed.Root));
  }
  if (arguments.Records.empty() || arguments.Records.back() == '/' || IsDirectory(arguments.Records) ||
      IsDirectory(arguments.Records + ".failed")) {
    UsageError({"RECORDS must name a file: '", arguments.Records, "' or '", arguments.Records,
                ".failed' is a directory"});
  }
  if (!arguments.KeepDirectory.empty() && !IsDirectory(arguments.KeepDirectory)) {
    UsageError({"--keep-listings: no directory '", arguments.KeepDirectory, "'"});
  }
}

// The client (LIST_SHARE) and unclist, found; a missing one ends the command (status 2).
void FindPrograms(SharesArguments& arguments) {
  const char* listShare = std::getenv("LIST_SHARE");
  // An empty LIST_SHARE counts as unset and gives the default. One that holds only blanks is not
  // empty, yet splits into no words, and is refused below.
  arguments.Client = SplitWords(listShare != nullptr && *listShare != '\0' ? listShare : "list-share");
  if (arguments.Client.empty()) {
    UsageError({"LIST_SHARE holds no command"});
  }
  // Copied before front() is overwritten with the path found, so the name as the user gave it is
  // kept.
  arguments.ClientName = arguments.Client.front();
  std::string client = FindOnPath(arguments.ClientName);
  if (client.empty()) {
    Fatal({"no command '", arguments.ClientName,
           "' to list a share: set LIST_SHARE, or put list-share on PATH"});
  }
  arguments.Client.front() = std::move(client);
  arguments.Converter = FindCompanion("unclist");
  if (arguments.Converter.empty()) {
    Fatal({"no unclist beside this program or on PATH"});
  }
  // unclist-inventory is looked for only when a database or --csv asks for it, so a run without
  // them works where it is not installed.
  if (!arguments.Database.empty() || !arguments.CsvDirectory.empty()) {
    arguments.Inventory = FindCompanion("unclist-inventory");
    if (arguments.Inventory.empty()) {
      Fatal({"no unclist-inventory beside this program or on PATH, for ",
             arguments.Database.empty() ? CsvOption : arguments.DatabaseOption});
    }
  }
}

}  // namespace

SharesArguments ParseSharesArguments(const CommandLine& line) {
  SharesArguments arguments;
  TakeOptions(line, arguments);
  CheckOperands(line.Operands, arguments);
  FindPrograms(arguments);
  return arguments;
}

}  // namespace unclist
