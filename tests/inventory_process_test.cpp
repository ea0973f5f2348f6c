// unclist-inventory seen from outside: the share client's output in, CSV, an ncdu export
// or an sqlite database out, read back by the real tools (ncdu and sqlite3 where they are
// installed, as in CI) and by a CSV reader of the test's own; the statuses, the messages
// of unclist-clean, and a database left as it was after a failure or a stop signal.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "run_filter.h"

namespace unclist::testing {
namespace {

// The directory of the captures, set by the build. A .client file is the client's raw output
// without a share header, a .listing file has its headers, and an .expected file holds the
// path|size records due for the input of the same name.
const std::string Fixtures = UNCLIST_FIXTURES;
// The share the raw captures are taken to come from. It is passed as an argument because their
// lines do not name it.
const std::string Root = R"(\\fs01\projects)";

// Reads in binary, so that CRs and database pages come through unchanged. A file that is not there
// reads as empty text, which the stop signal test relies on when no database exists yet.
std::string ReadFile(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << stream.rdbuf();
  return bytes.str();
}

// Replaces what the file held. The stream closes on return, so a program started afterwards finds
// all the bytes in place.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream << bytes;
}

// A scratch directory of the test's, removed with its files.
struct Scratch {
  // Stays empty if the directory could not be made; Names then finds nothing and the destructor
  // removes nothing.
  std::string Path;
  Scratch() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as one not set. mkdtemp writes the chosen name over the X's in place,
    // which is why the pattern is a string of its own.
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/inventory-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) {
      Path = pattern;
    }
  }
  // rmdir takes only an empty directory, so the files go first. Tests must not make directories in
  // here, as unlink does not remove them.
  ~Scratch() {
    for (const std::string& name : Names()) {
      ::unlink((Path + "/" + name).c_str());
    }
    ::rmdir(Path.c_str());
  }
  // Not copyable: the destructor of a copy would remove the directory while the first object still
  // uses it.
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  // Lists hidden files too, so that a journal or temporary file left behind shows up whatever its
  // name. The order of readdir is arbitrary; sorting makes the result comparable with a fixed
  // list.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    if (DIR* directory = ::opendir(Path.c_str())) {
      while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
          names.push_back(name);
        }
      }
      ::closedir(directory);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string operator/(const std::string& name) const { return Path + "/" + name; }
};

// Runs unclist-inventory with args, input on standard input, in the time zone zone.
RunResult Inventory(const std::vector<std::string>& args, const std::string& input, RunOptions options = {},
                    const std::string& zone = "UTC") {
  // env sets the time zone for this one run and leaves the test process's own alone. It then execs
  // the command in the same process, so the pid that a test sends a signal to is still the right
  // one.
  std::vector<std::string> argv = {"/usr/bin/env", "TZ=" + zone};
  for (const std::string& word : ProgramCommand("unclist-inventory")) {
    argv.push_back(word);
  }
  argv.insert(argv.end(), args.begin(), args.end());
  // Options with steps bring their input themselves, in parts; the input argument is then ignored.
  if (options.Steps.empty()) {
    options.InputBytes = input;
  }
  // What the program says on standard error is left for the caller to check, since many tests
  // expect a message there.
  options.ExpectEmptyStderr = false;
  return RunCommand(argv, options);
}

// Runs another of the project's programs on the same input, in the test's own environment: no time
// zone is set here.
RunResult Program(const std::string& program, const std::vector<std::string>& args,
                  const std::string& input) {
  std::vector<std::string> argv = ProgramCommand(program);
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions options;
  options.InputBytes = input;
  options.ExpectEmptyStderr = false;
  return RunCommand(argv, options);
}

// Runs an installed tool such as sqlite3, ncdu or date, with argv exactly as given.
RunResult Tool(const std::vector<std::string>& argv, const std::string& input = {}) {
  RunOptions options;
  options.InputBytes = input;
  options.ExpectEmptyStderr = false;
  return RunCommand(argv, options);
}

// RFC 4180, as a reader of the test's own: rows of cells, each row ended by LF.
std::vector<std::vector<std::string>> ReadCsv(const std::string& text) {
  // Goes through the text once, in or out of quotes. Written apart from the program's own writer,
  // so that a quoting mistake there is not mirrored here.
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string cell;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Two quotes inside a quoted cell are one quote of its text, and the index skips the second:
      // "a""b" in quotes reads as a"b. This has to be tried before the closing quote.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cell += c;
      }
    } else if (c == '"' && cell.empty()) {
      // A quote opens a quoted cell only as the cell's first byte; further on in an unquoted cell
      // it is kept as text.
      quoted = true;
    } else if (c == ',') {
      row.push_back(cell);
      cell.clear();
    } else if (c == '\n') {
      // Only LF ends a row. A CR has no meaning here and would stay in the row's last cell, where
      // the comparisons would show it.
      row.push_back(cell);
      cell.clear();
      rows.push_back(row);
      row.clear();
    } else {
      cell += c;
    }
  }
  // Anything left over means a last row without its LF or a quote never closed, as output cut
  // short would have.
  EXPECT_TRUE(cell.empty() && row.empty() && !quoted) << "the CSV does not end in a whole row";
  return rows;
}

// The records unclist would write for the file rows: path|size, one a line.
std::string FileRecords(const std::vector<std::vector<std::string>>& rows) {
  std::string records;
  for (const auto& row : rows) {
    EXPECT_EQ(row.size(), 11U);
    if (row.size() == 11 && row[1] == "file") {
      records += row[0] + "|" + row[2] + "\n";
    }
  }
  return records;
}

const std::vector<std::string> Header = {"path",  "kind",  "size_bytes", "modified",  "attributes",  "error",
                                         "fault", "share", "parent",     "extension", "modified_utc"};

// Builds one line in the client's layout: two spaces, the name, the attributes, the size and the
// date. A date passed in must be 24 bytes long, which with the two spaces before it makes the
// 26-byte trailing field; one of another form is padded to that length by its caller.
std::string Entry(const std::string& name, const std::string& attributes, const std::string& size,
                  const std::string& date = "Tue Dec 22 16:14:19 2026") {
  std::string line = "  " + name;
  // A short name is filled up to 35 bytes, so a.txt gets 30 spaces; a longer one gets a single
  // space to keep it apart from the attributes.
  line.append(name.size() < 35 ? 35 - name.size() : 1, ' ');
  line += " " + attributes + " ";
  // Sizes stand at the right of 8 places. One of 14 digits, such as 17592186044416, simply runs on
  // wider.
  line.append(size.size() < 8 ? 8 - size.size() : 0, ' ');
  return line + size + "  " + date;
}

// Ends each line, the last one too, with CR LF unless the caller asks for another ending.
std::string Lines(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string text;
  for (const std::string& line : lines) {
    text += line + end;
  }
  return text;
}

// The client's closing summary line, which ends a listing in which it listed everything.
const std::string Summary = "\t\t264212084 blocks of size 1024. 80964524 blocks available";

// A complete listing of lines: the summary line last.
std::string Listing(std::vector<std::string> lines, const std::string& end = "\r\n") {
  lines.push_back(Summary);
  return Lines(lines, end);
}

// A random listing of a share, in the client's layout, with names of every kind: commas,
// quotes, bars, backslashes, tabs, leading spaces, bytes of no encoding, digits that look
// like sizes; sizes with leading zeros and of 2^44; files and directories, headers of
// directories listed and not, dot entries and the empty line after each directory.
std::string RandomListing(std::mt19937& random, int entries) {
  const std::vector<std::string> pieces = {"a",  "report", ",",        "\"",       "|",    "\\",
                                           "\t", " ",      "\xff\xfe", "\xc3\xa9", "2026", "x.txt",
                                           ".",  "D",      "'",        ";",        "--",   "]"};
  const std::vector<std::string> sizes = {"0", "7", "0012", "1500", "6442450944", "17592186044416"};
  auto pick = [&random](std::size_t count) { return static_cast<std::size_t>(random() % count); };
  std::vector<std::string> lines;
  std::vector<std::string> directories = {""};
  std::set<std::string> names;  // of the directory being listed
  for (int i = 0; i < entries; ++i) {
    if (pick(12) == 0) {
      lines.emplace_back();
      lines.push_back(directories[pick(directories.size())] + "\\dir" + std::to_string(i));
      directories.push_back(lines.back());
      lines.push_back(Entry(".", "D", "0"));
      lines.push_back(Entry("..", "D", "0"));
      names.clear();
    }
    std::string name = pick(5) == 0 ? " " : "";
    for (std::size_t n = 1 + pick(4); n > 0; --n) {
      name += pieces[pick(pieces.size())];
    }
    while (name.back() == ' ' || name.back() == '\t') {
      name.pop_back();  // a listing loses a name's trailing spaces
      if (name.empty()) {
        name = "n";
      }
    }
    if (name == "." || name == "..") {
      name += "n";  // a directory's own entries are listed once, first
    }
    if (!names.insert(name).second) {
      name += "~" + std::to_string(i);  // a directory holds a name once
    }
    const bool directory = pick(6) == 0;
    lines.push_back(Entry(name, directory ? "D" : (pick(2) == 0 ? "A" : "HSR"),
                          directory ? "0" : sizes[pick(sizes.size())]));
  }
  return Listing(lines, pick(2) == 0 ? "\n" : "\r\n");
}

// The file rows of names that unclist passes over ("." or ".." alone, or beginning with
// ". " or ".. ") left out, in a random listing, whose directories are \dirN.
std::vector<std::vector<std::string>> UnclistsRows(std::vector<std::vector<std::string>> rows) {
  // The path: the root, "\\dirN" any number of times, "\\", and such a name.
  const auto passedOver = [](std::string_view path) {
    if (!path.starts_with(Root)) {
      return false;
    }
    path.remove_prefix(Root.size());
    for (;;) {
      const std::string_view name = path.substr(1);
      if (path.starts_with('\\') &&
          (name == "." || name == ".." || name.starts_with(". ") || name.starts_with(".. "))) {
        return true;
      }
      if (!path.starts_with("\\dir")) {
        return false;
      }
      std::size_t digits = 4;
      while (digits < path.size() && path[digits] >= '0' && path[digits] <= '9') {
        ++digits;
      }
      if (digits == 4) {
        return false;
      }
      path.remove_prefix(digits);
    }
  };
  std::erase_if(rows, [&](const std::vector<std::string>& row) {
    return row.size() > 1 && row[1] == "file" && passedOver(row[0]);
  });
  return rows;
}

TEST(InventoryCsv, FileRowsAreUnclistsRecordsOnTheCaptures) {
  for (const char* capture : {"projects", "projects-denied"}) {
    const RunResult run = Inventory({Root}, ReadFile(Fixtures + "/" + capture + ".client"));
    // A directory the client could not list is a gap: status 1.
    EXPECT_EQ(run.End, Exited(std::string(capture) == "projects" ? 0 : 1)) << capture << run.Err;
    const auto rows = ReadCsv(run.Out);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], Header);
    EXPECT_EQ(FileRecords(rows), ReadFile(Fixtures + "/" + capture + ".expected")) << capture;
  }
  // A listing of two shares, each with its header, as unclist reads it: an inventory is
  // of one share, the first; the second share's header is flagged and its lines left out.
  const RunResult run = Inventory({}, ReadFile(Fixtures + "/two-shares.listing"));
  EXPECT_EQ(run.End, Exited(1)) << run.Err;
  EXPECT_NE(run.Err.find("is the header of another share than"), std::string::npos) << run.Err;
  const std::string expected = ReadFile(Fixtures + "/two-shares.expected");
  const std::string first = expected.substr(0, expected.find("\n\\\\", expected.find('\n') + 1));
  const std::string records = FileRecords(ReadCsv(run.Out));
  EXPECT_EQ(records.substr(0, records.find('\\', 2)), first.substr(0, first.find('\\', 2)));
  EXPECT_EQ(records.find(expected.substr(expected.rfind("\n\\\\") + 1, 8)), std::string::npos) << records;
}

TEST(InventoryCsv, FileRowsAreUnclistsRecordsOnRandomListings) {
  std::mt19937 random(20);
  for (int round = 0; round < 40; ++round) {
    const std::string listing = RandomListing(random, 60);
    const RunResult records = RunFilter([&] {
      RunOptions options;
      options.InputBytes = Root + "\n" + listing.substr(0, listing.rfind(Summary));  // as cleaned
      return options;
    }());
    ASSERT_EQ(records.End, Exited(0));
    const RunResult run = Inventory({Root}, listing);
    const auto rows = ReadCsv(run.Out);
    EXPECT_EQ(FileRecords(UnclistsRows(rows)), records.Out) << "round " << round;
    // Files unclist passes over are gaps in its records: named, status 1.
    const bool passedOver = UnclistsRows(rows).size() != rows.size();
    EXPECT_EQ(run.End, Exited(passedOver ? 1 : 0)) << run.Err;
    EXPECT_EQ(run.Err.find("passed over by unclist: ") != std::string::npos, passedOver) << run.Err;
  }
}

TEST(InventoryCsv, RowsOfDirectoriesTimesAttributesAndDirectoriesNotListed) {
  const std::string input = Lines({
      Entry(".", "D", "0"),
      Entry("old.doc", "RHA", "0012", "Wed Dec 31 23:59:59 1969"),
      Entry("far", "A", "5", "Sat Jan  1 00:00:00 2500"),
      Entry("sub", "D", "0"),
      Entry("bad date", "A", "3", "22.12.2026 16:14:19     "),
      "",
      "\\sub",
      "NT_STATUS_ACCESS_DENIED listing \\sub\\*",
      "NT_STATUS_NETWORK_NAME_DELETED listing \\*",
  });
  const RunResult run = Inventory({Root}, input);
  EXPECT_EQ(run.End, Exited(1));  // the date of another form is flagged
  // The line not in the layout has no kind; a directory not listed is one row, where its
  // header is read.
  EXPECT_EQ(
      run.Out,
      "path,kind,size_bytes,modified,attributes,error,fault,share,parent,extension,modified_utc\n"
      "\\\\fs01\\projects\\old.doc,file,0012,1969-12-31 "
      "23:59:59,RHA,,,\\\\fs01\\projects,\\\\fs01\\projects,doc,"
      "1969-12-31T23:59:59Z\n"
      "\\\\fs01\\projects\\far,file,5,2500-01-01 00:00:00,A,,,\\\\fs01\\projects,\\\\fs01\\projects,,"
      "2500-01-01T00:00:00Z\n"
      "\\\\fs01\\projects\\bad date,,3,,A,,\"line 5: no date of the form \"\"Www Mmm dd hh:mm:ss yyyy\"\" in "
      "its last 26 bytes\",\\\\fs01\\projects,\\\\fs01\\projects,,\n"
      "\\\\fs01\\projects\\sub,error,0,2026-12-22 16:14:19,D,NT_STATUS_ACCESS_DENIED,,\\\\fs01\\projects,"
      "\\\\fs01\\projects,,2026-12-22T16:14:19Z\n"
      "\\\\fs01\\projects,error,,,,NT_STATUS_NETWORK_NAME_DELETED,,\\\\fs01\\projects,,,\n");
  EXPECT_NE(run.Err.find("unclist-inventory: line 5: no date of the form"), std::string::npos) << run.Err;
}

TEST(InventoryCsv, ExcelWritesAByteOrderMarkAndCrLfAndTheSameCells) {
  std::mt19937 random(12);
  std::vector<std::string> inputs = {ReadFile(Fixtures + "/projects-denied.client"), ""};
  for (int round = 0; round < 4; ++round) {
    inputs.push_back(RandomListing(random, 80));
  }
  for (const std::string& input : inputs) {
    const RunResult csv = Inventory({Root}, input);
    const RunResult excel = Inventory({"--csv", "--excel", Root}, input);
    EXPECT_EQ(excel.End, csv.End) << excel.Err;
    ASSERT_EQ(excel.Out.rfind("\xEF\xBB\xBFpath,kind,", 0), 0U);
    // Every line ends in CR LF; with the ends as LF and the mark away, the plain CSV.
    std::string lines = excel.Out.substr(3);
    std::size_t bare = 0;
    for (std::size_t at = lines.find('\n'); at != std::string::npos; at = lines.find('\n', at + 1)) {
      bare += at == 0 || lines[at - 1] != '\r' ? 1U : 0U;
    }
    EXPECT_EQ(bare, 0U) << "a line that does not end in CR LF";
    for (std::size_t at = lines.find("\r\n"); at != std::string::npos; at = lines.find("\r\n", at)) {
      lines.erase(at, 1);
    }
    EXPECT_EQ(lines, csv.Out);
  }
  // It goes with the CSV alone.
  for (const std::string format : {"--ncdu", "--sqlite"}) {
    std::vector<std::string> args = {format, "--excel", Root};
    if (format == "--sqlite") {
      args.insert(args.begin() + 1, "x.db");
    }
    const RunResult run = Inventory(args, Listing({Entry("a", "A", "1")}));
    EXPECT_EQ(run.End, Exited(2)) << format;
    EXPECT_NE(run.Err.find("--excel goes with --csv"), std::string::npos) << run.Err;
  }
}

// unclist-clean's messages and status on the same input, its name put for ours.
void ExpectSameChecks(const std::vector<std::string>& args, const std::string& input,
                      const std::string& what) {
  const RunResult clean = Program("unclist-clean", args, input);
  std::string expected = clean.Err;
  for (std::size_t at = expected.find("unclist-clean"); at != std::string::npos;
       at = expected.find("unclist-clean", at)) {
    expected.replace(at, 13, "unclist-inventory");
  }
  for (const std::vector<std::string>& format :
       std::vector<std::vector<std::string>>{{"--csv"}, {"--ncdu"}}) {
    std::vector<std::string> all = format;
    all.insert(all.end(), args.begin(), args.end());
    const RunResult run = Inventory(all, input);
    EXPECT_EQ(run.End, clean.End) << what << " " << format[0];
    if (clean.End == Exited(2)) {
      EXPECT_EQ(run.Out, "") << what << " " << format[0];
    }
    // An export adds what it leaves out (an entry it cannot name) to the checks.
    std::string checks;
    std::istringstream lines(run.Err);
    for (std::string line; std::getline(lines, line);) {
      if (format[0] != "--ncdu" || line.find(" left out of the export") == std::string::npos) {
        checks += line + "\n";
      }
    }
    EXPECT_EQ(checks, expected) << what << " " << format[0];
  }
}

TEST(InventoryChecks, TheSameRootRuleChecksLineNumbersAndReasonsAsUnclistClean) {
  // Each capture runs with the root and without it. The second run puts raw output through the
  // rule that a listing without a root has to begin with a share header.
  for (const char* capture :
       {"projects", "projects-denied", "localized-date", "merged-messages", "name-with-lf", "old-dialect"}) {
    const std::string input = ReadFile(Fixtures + "/" + std::string(capture) + ".client");
    ExpectSameChecks({Root}, input, capture);
    ExpectSameChecks({}, input, std::string(capture) + " without a root");
  }
  // Refused directories and lines outside the layout alternate, fourteen of each, so that the
  // reporting of many messages is compared and not just that of one.
  std::string many;
  for (int i = 0; i < 14; ++i) {
    many += "NT_STATUS_ACCESS_DENIED listing \\d" + std::to_string(i) + "\\*\r\n";
    many += "a line of the client's own, not in the layout of a listing\r\n";
  }
  ExpectSameChecks({Root}, many, "fourteen of each");
  ExpectSameChecks({}, "\n\n" + Root + "\n" + Entry("a", "A", "1") + "\n", "a listing with its header");
  // The explicit length keeps the NUL inside the name; a plain literal would end at it.
  ExpectSameChecks({}, Root + "\n" + Entry(std::string("x\0y", 3), "A", "1") + "\n", "a NUL byte");
}

TEST(InventoryChecks, RefusalsWriteNothingAndExitTwo) {
  struct Case {
    std::vector<std::string> Args;
    std::string Input;
    std::string Message;
  };
  const std::string listing = Lines({Root, Entry("a", "A", "1")});
  const Case cases[] = {
      {{"\\\\fs01\\projects\\"}, listing, "not a share root of the form"},
      {{"\\fs01\\projects"}, listing, "not a share root of the form"},
      {{"--ncdu", "\\\\fs01"}, listing, "not a share root of the form"},
      {{"--sqlite"}, listing, "option --sqlite needs a value"},
      {{"--json"}, listing, "unknown option: --json"},
      {{Root, Root}, listing, "too many arguments"},
      {{}, ReadFile(Fixtures + "/projects.client"), "is not a share header line"},
      {{"--ncdu"}, ReadFile(Fixtures + "/projects.client"), "is not a share header line"},
      {{"--commit-flagged", Root}, listing, "--commit-flagged goes with --sqlite DB"},
      {{"--csv", "--commit-flagged", Root}, listing, "--commit-flagged goes with --sqlite DB"},
      {{"--csv", "--ncdu", Root}, listing, "one format at most: --csv and --ncdu"},
      {{"--sqlite", "", Root}, listing, "--sqlite needs the database's file name, not an empty one"},
  };
  for (const Case& c : cases) {
    const RunResult run = Inventory(c.Args, c.Input);
    EXPECT_EQ(run.End, Exited(2)) << c.Message;
    EXPECT_EQ(run.Out, "") << c.Message;
    EXPECT_EQ(run.Err.rfind("unclist-inventory: ", 0), 0U) << run.Err;
    EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
  }
  // The share's header, as in a listing already cleaned, is the share given.
  const RunResult again = Inventory({"--ncdu", Root}, Listing({Root, Entry("a", "A", "1")}));
  EXPECT_EQ(again.End, Exited(0)) << again.Err;
  // The options stand before or after the root, up to "--".
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{Root, "--ncdu"}, std::vector<std::string>{"--ncdu", "--", Root}}) {
    const RunResult placed = Inventory(args, Listing({Root, Entry("a", "A", "1")}));
    EXPECT_EQ(placed.End, Exited(0)) << placed.Err;
    EXPECT_EQ(placed.Out.rfind("[1,2,{", 0), 0U) << placed.Out;
  }
  // Another share's header is flagged, and its lines left out, in every format.
  for (const char* format : {"--csv", "--ncdu"}) {
    const RunResult other = Inventory(
        {format, Root}, Listing({Root, Entry("a", "A", "1"), "\\\\fs02\\other", Entry("b", "A", "1")}));
    EXPECT_EQ(other.End, Exited(1)) << format << other.Err;
    EXPECT_NE(other.Err.find("line 3: \\\\fs02\\other is the header of another share than"),
              std::string::npos)
        << other.Err;
    EXPECT_EQ(other.Out.find("fs02"), std::string::npos) << other.Out;
    EXPECT_EQ(other.Out.find("\\b"), std::string::npos) << other.Out;
  }
}

TEST(InventoryChecks, HelpAndVersion) {
  const RunResult help = Inventory({"--help"}, "");
  EXPECT_EQ(help.End, Exited(0));
  EXPECT_EQ(help.Out.rfind(
                "usage: unclist-inventory [--csv [--excel] | --ncdu | --sqlite DB [--commit-flagged]\n"
                "                         [--busy-timeout MS] | --postgres CONNINFO [--commit-flagged]]\n"
                "                         [--tz ZONE] [SHARE-ROOT] < client-output",
                0),
            0U);
  const RunResult version = Inventory({"--version"}, "");
  EXPECT_EQ(version.End, Exited(0));
  EXPECT_EQ(version.Out.rfind("unclist-inventory (unclist) ", 0), 0U);
}

TEST(InventoryChecks, AFailedReadOrWriteExitsTwo) {
  RunOptions directory;
  // A directory can be opened as standard input, but reading from it fails, which gives a read
  // error rather than an empty input.
  directory.InputKind = Input::Directory;
  const RunResult read = Inventory({Root}, "", directory);
  EXPECT_EQ(read.End, Exited(2));
  EXPECT_NE(read.Err.find("cannot read standard input"), std::string::npos) << read.Err;
  for (const char* format : {"--csv", "--ncdu"}) {
    RunOptions full;
    // Each write to /dev/full fails for lack of space. Output that is buffered may meet this as
    // late as its last flush, and the exit status must still tell.
    full.OutputKind = Output::DevFull;
    const RunResult write = Inventory({format, Root}, ReadFile(Fixtures + "/projects.client"), full);
    EXPECT_EQ(write.End, Exited(2)) << format;
    EXPECT_NE(write.Err.find("cannot write standard output"), std::string::npos) << write.Err;
  }
}

// One node of an ncdu export as the test reads it.
struct NcduItem {
  bool Directory = false;
  std::int64_t Size = 0;  // asize; ncdu leaves a size of 0 out
  // -1 stands for an export without a time, which keeps it apart from 0, the first second of 1970.
  std::int64_t Mtime = -1;
  bool ReadError = false;
};

// The items of an ncdu export by path (the root's name, then "\" and each name), read by
// a JSON reader of the test's own for what an export holds: arrays, objects, strings,
// whole numbers and true.
std::map<std::string, NcduItem> ReadNcdu(const std::string& text) {
  // The helpers below share the position at; each one starts at the first byte of its piece and
  // leaves at just behind it.
  std::map<std::string, NcduItem> items;
  std::size_t at = 0;
  // Moving to the end of the text after a failure stops the loops that run while at is inside it.
  auto fail = [&](const char* what) {
    ADD_FAILURE() << what << " at byte " << at << " of the export";
    at = text.size();
  };
  auto space = [&] {
    while (at < text.size() &&
           (text[at] == ' ' || text[at] == '\n' || text[at] == '\t' || text[at] == '\r')) {
      ++at;
    }
  };
  // Reads one string, called with at on its opening quote, and turns the escapes back into the
  // bytes of the name.
  auto string = [&]() {
    std::string value;
    ++at;  // the opening quote
    while (at < text.size() && text[at] != '"') {
      if (text[at] == '\\') {
        const char e = text[++at];
        if (e == 'u') {
          value += static_cast<char>(std::stoi(text.substr(at + 1, 4), nullptr, 16));
          at += 4;
        } else {
          // Apart from n and t, an escaped character is taken as itself, as a quote or a backslash
          // is.
          value += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        }
      } else {
        value += text[at];
      }
      ++at;
    }
    ++at;
    return value;
  };
  // Fills the item from the keys the tests compare and returns the name. Other keys are read past,
  // since their values still have to be stepped over.
  auto object = [&](NcduItem& item) {
    std::string name;
    ++at;
    while (at < text.size() && text[at] != '}') {
      space();
      const std::string key = string();
      space();
      ++at;  // ':'
      space();
      // The first byte tells the kind of value: a quote a string, the word true a flag, and
      // anything else a whole number.
      if (text[at] == '"') {
        const std::string value = string();
        if (key == "name") {
          name = value;
        }
      } else if (text.compare(at, 4, "true") == 0) {
        at += 4;
        if (key == "read_error") {
          item.ReadError = true;
        }
      } else {
        std::size_t used = 0;
        // 24 bytes are enough for any 64-bit number with its sign, and spare a copy of the rest of
        // the export; used tells how many of them were digits.
        const long long number = std::stoll(text.substr(at, 24), &used);
        at += used;
        if (key == "asize") {
          item.Size = number;
        } else if (key == "mtime") {
          item.Mtime = number;
        }
      }
      space();
      if (text[at] == ',') {
        ++at;
      }
    }
    ++at;
    return name;
  };
  // [1, 2, {metadata}, directory]
  space();
  if (text.compare(at, 1, "[") != 0) {
    fail("no array");
    return items;
  }
  // The metadata holds strings without braces: the tree follows its closing brace.
  at = text.find('}', at);
  // The tree begins after the comma that follows the metadata. With no closing brace at all the
  // position goes to the end, and the loop reports it.
  at = at == std::string::npos ? text.size() : text.find(',', at) + 1;
  // The names from the root down to the item being read. A directory's name stays until its
  // closing bracket is met.
  std::vector<std::string> path;
  do {
    space();
    if (at >= text.size()) {
      fail("the export ends inside its tree");
      break;
    }
    NcduItem item;
    // A directory is an array whose first element is its own object; its children follow as
    // further elements, each read by a later turn of the loop.
    if (text[at] == '[') {
      ++at;
      space();
      item.Directory = true;
      path.push_back(object(item));
    } else if (text[at] == '{') {
      path.push_back(object(item));
    } else {
      fail("neither a directory nor an item");
      break;
    }
    std::string joined;
    for (const std::string& part : path) {
      // The root's name is the whole share path, so joining with backslashes gives the same path
      // as in the CSV.
      joined += (joined.empty() ? "" : "\\") + part;
    }
    items[joined] = item;
    // A file has no children, so its name leaves the path at once.
    if (!item.Directory) {
      path.pop_back();
    }
    space();
    // One item can be the last of several directories, so the brackets are taken in a row. When
    // the root's own is read the path is empty and the loop ends, with the bracket of the outer
    // array left unread.
    while (at < text.size() && text[at] == ']' && !path.empty()) {
      path.pop_back();
      ++at;
      space();
    }
    if (at < text.size() && text[at] == ',') {
      ++at;
    }
  } while (!path.empty());
  return items;
}

TEST(InventoryNcdu, ANameLongerThanTheOutputBlockIsWholeInEveryFormat) {
  const std::string name = std::string(100000, 'n') + ", \"q\" " + std::string(100000, 'm');
  const std::string input = Listing({Entry(name, "A", "5"), Entry("after", "A", "6")});
  const RunResult csv = Inventory({Root}, input);
  ASSERT_EQ(csv.End, Exited(0)) << csv.Err;
  EXPECT_EQ(FileRecords(ReadCsv(csv.Out)), Root + "\\" + name + "|5\n" + Root + "\\after|6\n");
  // An export takes names of up to 32766 bytes, which ncdu reads: one of control bytes is
  // six times as long escaped.
  const std::string escaped = std::string(16000, '\x01') + ", \"q\" " + std::string(16000, '\x7f');
  const RunResult ncdu =
      Inventory({"--ncdu", Root}, Listing({Entry(escaped, "A", "5"), Entry("after", "A", "6")}));
  ASSERT_EQ(ncdu.End, Exited(0)) << ncdu.Err;
  EXPECT_GT(ncdu.Out.size(), 2U * 64 * 1024);
  const auto items = ReadNcdu(ncdu.Out);
  ASSERT_EQ(items.count(Root + "\\" + escaped), 1U);
  EXPECT_EQ(items.at(Root + "\\" + escaped).Size, 5);
  EXPECT_EQ(items.count(Root + "\\after"), 1U);
}

// What ncdu made of an export: re-read with -e and exported again, with nothing said on
// standard error.
std::string NcduReexport(const Scratch& scratch, const std::string& exported) {
  const std::string ncdu = FindProgram("ncdu");
  // Without ncdu the export is handed back as it is, and the callers then compare that.
  if (ncdu.empty()) {
    return exported;
  }
  WriteFile(scratch / "export.json", exported);
  // -0 loads without a screen, -f reads the export and -o - writes it out again. -e is needed
  // because ncdu otherwise leaves out the modification times.
  const RunResult run = Tool({ncdu, "-0", "-e", "-f", scratch / "export.json", "-o", "-"});
  EXPECT_EQ(run.End, Exited(0));
  EXPECT_EQ(run.Err, "") << "ncdu complained about the export";
  return run.Out;
}

// The tree the CSV of the same input describes, as an export gives it: the share root,
// each file with its size and time (none before 1970), each directory not listed marked,
// and the directories that the input's directory headers name, with those above them.
std::map<std::string, NcduItem> TreeOfCsv(const std::string& input, const std::string& csv,
                                          const std::string& zone) {
  std::map<std::string, NcduItem> items;
  const auto rows = ReadCsv(csv);
  items[Root].Directory = true;
  std::istringstream lines(input);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (line.size() > 1 && line[0] == '\\' && line[1] != '\\') {
      for (std::size_t cut = line.find('\\', 1); true; cut = line.find('\\', cut + 1)) {
        items[Root + line.substr(0, cut)].Directory = true;
        if (cut == std::string::npos) {
          break;
        }
      }
    }
  }
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const auto& row = rows[i];
    NcduItem& item = items[row[0]];
    item.Directory = row[1] == "directory" || row[1] == "error";
    item.ReadError = row[1] == "error";
    item.Size = item.Directory ? 0 : std::stoll(row[2]);
    if (!row[3].empty()) {
      const RunResult date = Tool({"/usr/bin/env", "TZ=" + zone, "date", "-d", row[3], "+%s"});
      const long long seconds = std::stoll(date.Out);
      item.Mtime = seconds < 0 ? -1 : seconds;
    }
  }
  return items;
}

void ExpectSameTree(const std::map<std::string, NcduItem>& actual,
                    const std::map<std::string, NcduItem>& expected, const std::string& what) {
  // The loop below looks up the expected paths only; comparing the numbers of items is what shows
  // one too many in the export.
  EXPECT_EQ(actual.size(), expected.size()) << what;
  for (const auto& [path, item] : expected) {
    const auto found = actual.find(path);
    if (found == actual.end()) {
      ADD_FAILURE() << what << ": not in the export: " << path;
      continue;
    }
    EXPECT_EQ(found->second.Directory, item.Directory) << what << ": " << path;
    EXPECT_EQ(found->second.Size, item.Size) << what << ": " << path;
    EXPECT_EQ(found->second.Mtime, item.Mtime) << what << ": " << path;
    EXPECT_EQ(found->second.ReadError, item.ReadError) << what << ": " << path;
  }
}

TEST(InventoryNcdu, NcduReadsEveryExportAndItsTreeIsTheListings) {
  if (FindProgram("ncdu").empty()) {
    GTEST_SKIP() << "ncdu is not installed (Debian: apt-get install ncdu)";
  }
  Scratch scratch;
  std::mt19937 random(2);
  std::vector<std::pair<std::string, std::string>> inputs = {
      {"projects-denied", ReadFile(Fixtures + "/projects-denied.client")},
      {"dates and a share not listed",
       Lines({Entry("old", "A", "1", "Wed Dec 31 23:59:59 1969"),
              Entry("epoch", "A", "2", "Thu Jan  1 00:00:00 1970"),
              Entry("far", "A", "3", "Tue Jan 19 03:14:08 2038"),
              Entry("later", "A", "4", "Fri Jan  1 00:00:00 2100"), Entry("sub", "D", "0"), "", "\\sub",
              "NT_STATUS_ACCESS_DENIED listing \\sub\\*", "NT_STATUS_NETWORK_NAME_DELETED listing \\*"})},
      {"a header before its directory's entry", Listing({"\\A\\B", Entry("deep", "A", "9"), "\\A",
                                                         Entry("B", "D", "0"), Entry("a, \"b\"", "A", "1")})},
  };
  for (int round = 0; round < 6; ++round) {
    inputs.emplace_back("random " + std::to_string(round), RandomListing(random, 80));
  }
  for (const std::string zone : {"UTC", "CET-1CEST,M3.5.0,M10.5.0/3"}) {
    for (const auto& [what, input] : inputs) {
      const RunResult exported = Inventory({"--ncdu", Root}, input, {}, zone);
      const RunResult csv = Inventory({"--csv", Root}, input, {}, zone);
      ASSERT_EQ(exported.End, csv.End) << what << exported.Err;
      const auto expected = TreeOfCsv(input, csv.Out, zone);
      ExpectSameTree(ReadNcdu(exported.Out), expected, what + " (" + zone + ")");
      ExpectSameTree(ReadNcdu(NcduReexport(scratch, exported.Out)), expected, what + " re-exported by ncdu");
    }
  }
}

// The date field of a wall-clock time "YYYY-MM-DD HH:MM:SS", its day's name as the
// client gives it.
std::string DateField(const std::string& time) {
  static const char* const Days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const int year = std::stoi(time.substr(0, 4));
  const int month = std::stoi(time.substr(5, 2));
  const int day = std::stoi(time.substr(8, 2));
  // Sakamoto's rule for the day of the week.
  static const int Shift[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  const int y = year - (month < 3 ? 1 : 0);
  const int weekday = (y + y / 4 - y / 100 + y / 400 + Shift[month - 1] + day) % 7;
  std::string field = std::string(Days[weekday]) + " " + Months[month - 1] + " ";
  field += (day < 10 ? " " : "") + std::to_string(day) + " " + time.substr(11) + " " + time.substr(0, 4);
  return field;
}

// What python3's zoneinfo makes of wall-clock times in zone, with fold=0 (in an hour
// shown twice the earlier instant; in a gap the offset before it): "YYYY-MM-DDTHH:MM:SSZ"
// a line; "" when python3 or the zone is not there.
std::string ZoneinfoInstants(const std::string& zone, const std::vector<std::string>& times) {
  const std::string python = FindProgram("python3");
  if (python.empty()) {
    return "";
  }
  std::string input = zone + "\n";
  for (const std::string& time : times) {
    input += time + "\n";
  }
  const RunResult run =
      Tool({python, "-c",
            "import sys, datetime, zoneinfo\n"
            "lines = sys.stdin.read().split('\\n')\n"
            "zone = zoneinfo.ZoneInfo(lines[0])\n"
            "for line in lines[1:]:\n"
            "    if line:\n"
            "        wall = datetime.datetime.strptime(line, '%Y-%m-%d %H:%M:%S')\n"
            "        utc = wall.replace(tzinfo=zone, fold=0).astimezone(datetime.timezone.utc)\n"
            "        print(utc.replace(tzinfo=None).isoformat() + 'Z')\n"},
           input);
  return run.End == Exited(0) ? run.Out : "";
}

// Wall-clock times about both changes of zones with daylight saving time (the gap and the
// hour shown twice, their edges), zones without it, offsets of half and quarter hours, a
// change of half an hour, years before 1970 (a zone's local mean time, double summer time)
// and after 2038 (the rule that follows the zone's last change).
struct ZoneTimes {
  std::string Zone;
  std::vector<std::string> Times;
};

const std::vector<ZoneTimes>& ZoneCases() {
  static const std::vector<ZoneTimes> cases = {
      {"Europe/Berlin",
       {"2026-03-29 01:59:59", "2026-03-29 02:00:00", "2026-03-29 02:30:00", "2026-03-29 02:59:59",
        "2026-03-29 03:00:00", "2026-10-25 01:59:59", "2026-10-25 02:00:00", "2026-10-25 02:30:00",
        "2026-10-25 02:59:59", "2026-10-25 03:00:00", "2026-12-22 16:14:19", "1969-12-31 23:59:59",
        "1945-05-24 12:00:00", "1960-06-01 12:00:00", "1893-03-31 23:59:59", "1880-01-01 00:00:00",
        "0001-01-02 00:00:00", "2040-03-25 02:30:00", "2040-10-28 02:30:00", "2100-10-31 02:00:00",
        "9999-12-31 23:59:59"}},
      {"America/New_York",
       {"2026-03-08 01:59:59", "2026-03-08 02:30:00", "2026-03-08 03:00:00", "2026-11-01 00:59:59",
        "2026-11-01 01:00:00", "2026-11-01 01:30:00", "2026-11-01 02:00:00", "1960-07-04 12:00:00",
        "1918-03-31 02:30:00", "2050-11-06 01:30:00", "0001-01-01 00:00:00"}},
      {"Australia/Lord_Howe", {"2026-04-05 01:45:00", "2026-10-04 02:15:00", "2026-07-01 12:00:00"}},
      {"Asia/Kolkata",
       {"2026-06-01 12:00:00", "1942-09-01 12:00:00", "1900-01-01 00:00:00", "2099-01-01 00:00:00"}},
      {"Asia/Kathmandu", {"1986-01-01 00:10:00", "2026-01-01 00:00:00"}},
      {"America/Sao_Paulo", {"2018-11-04 00:30:00", "2019-02-16 23:30:00", "2026-01-01 00:00:00"}},
      {"UTC", {"1969-12-31 23:59:59", "2038-01-19 03:14:08", "0001-01-01 00:00:00"}},
  };
  return cases;
}

// The CSV of entries dated at times, one a file named by its place.
std::string ListingOfTimes(const std::vector<std::string>& times) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < times.size(); ++i) {
    lines.push_back(Entry("t" + std::to_string(i), "A", std::to_string(i), DateField(times[i])));
  }
  return Listing(lines);
}

TEST(InventoryZone, ModifiedUtcIsTheInstantOfZoneinfoWithFoldZeroInEveryZoneAndYear) {
  if (ZoneinfoInstants("UTC", {"2026-01-01 00:00:00"}).empty()) {
    GTEST_SKIP() << "python3 with zoneinfo and the time zone database are not installed "
                    "(Debian: apt-get install python3 tzdata)";
  }
  for (const ZoneTimes& c : ZoneCases()) {
    const std::string expected = ZoneinfoInstants(c.Zone, c.Times);
    ASSERT_FALSE(expected.empty()) << c.Zone << " is not in the time zone database";
    // --tz, and the local zone when TZ names it, alike.
    for (const bool local : {false, true}) {
      const RunResult run = local ? Inventory({Root}, ListingOfTimes(c.Times), {}, c.Zone)
                                  : Inventory({"--tz", c.Zone, Root}, ListingOfTimes(c.Times), {}, "UTC");
      ASSERT_EQ(run.End, Exited(0)) << c.Zone << run.Err;
      std::string instants;
      const auto rows = ReadCsv(run.Out);
      for (std::size_t i = 1; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), 11U);
        EXPECT_EQ(rows[i][3], c.Times[i - 1]) << "modified stays as listed";
        instants += rows[i][10] + "\n";
      }
      EXPECT_EQ(instants, expected) << c.Zone << (local ? " from TZ" : " by --tz");
    }
  }
}

TEST(InventoryZone, TheExportsMtimeIsTheCsvsInstant) {
  for (const ZoneTimes& c : ZoneCases()) {
    const std::string input = ListingOfTimes(c.Times);
    const RunResult csv = Inventory({"--tz", c.Zone, Root}, input);
    const RunResult exported = Inventory({"--ncdu", "--tz", c.Zone, Root}, input);
    ASSERT_EQ(exported.End, Exited(0)) << exported.Err;
    const auto rows = ReadCsv(csv.Out);
    const auto items = ReadNcdu(exported.Out);
    for (std::size_t i = 1; i < rows.size(); ++i) {
      // The instant's seconds, by date(1); none before 1970 in an export.
      const RunResult date = Tool({"/usr/bin/env", "TZ=UTC", "date", "-d", rows[i][10], "+%s"});
      const long long seconds = std::stoll(date.Out);
      ASSERT_EQ(items.count(rows[i][0]), 1U) << rows[i][0];
      EXPECT_EQ(items.at(rows[i][0]).Mtime, seconds < 0 ? -1 : seconds) << c.Zone << " " << rows[i][3];
    }
  }
}

TEST(InventoryZone, AZoneTheDatabaseDoesNotHoldIsAUsageError) {
  const std::string input = ListingOfTimes({"2026-12-22 16:14:19"});
  // POSIX TZ strings are the local zone's (TZ), never --tz's: the C library would read
  // one it cannot parse as UTC.
  for (const std::string zone : {"Europe/Berln", "../../etc/passwd", "/usr/share/zoneinfo/Europe/Berlin",
                                 "CET-1CEST,M3.5.0,M10.5.0/3", "Europe/", "Europe"}) {
    for (const std::string format : {"--csv", "--ncdu"}) {
      const RunResult run = Inventory({format, "--tz", zone, Root}, input);
      EXPECT_EQ(run.End, Exited(2)) << zone;
      EXPECT_EQ(run.Out, "") << zone;
      EXPECT_NE(run.Err.find("unclist-inventory: --tz: no zone of that name in the time zone database"),
                std::string::npos)
          << run.Err;
      EXPECT_NE(run.Err.find(": " + zone + " ("), std::string::npos) << run.Err;
    }
  }
  const RunResult empty = Inventory({"--tz", "", Root}, input);
  EXPECT_EQ(empty.End, Exited(2));
  EXPECT_NE(empty.Err.find("--tz needs a zone's name"), std::string::npos) << empty.Err;
}

// The rows of the table entries, each value split by 0x1f and each row ended by 0x1e,
// NULL as the empty text.
std::string TableRows(const std::string& database, const std::string& columns) {
  // Names may hold bars, commas and tabs, so control bytes separate the values. Ordering by rowid
  // gives the order of insertion, which thus has to match the order of the CSV.
  const RunResult run = Tool({FindProgram("sqlite3"), "-batch", "-separator", "\x1f", "-newline", "\x1e",
                              database, "SELECT " + columns + " FROM entries ORDER BY rowid"});
  EXPECT_EQ(run.End, Exited(0)) << run.Err;
  return run.Out;
}

// The same rows from the CSV: the cells of its first seven columns, path to fault.
std::string CsvRows(const std::string& csv, bool sizesAsIntegers) {
  std::string rows;
  const auto cells = ReadCsv(csv);
  for (std::size_t i = 1; i < cells.size(); ++i) {
    for (std::size_t c = 0; c < cells[i].size() && c < 7; ++c) {
      std::string cell = cells[i][c];
      if (c == 2 && sizesAsIntegers && !cell.empty()) {
        cell = std::to_string(std::stoull(cell));
      }
      rows += (c == 0 ? "" : "\x1f") + cell;
    }
    rows += "\x1e";
  }
  return rows;
}

// Each test gets a fresh object and so a scratch directory of its own. Where sqlite3 is missing,
// the skip in SetUp keeps the test body from running.
class InventorySqlite : public ::testing::Test {
 protected:
  void SetUp() override {
    if (FindProgram("sqlite3").empty()) {
      GTEST_SKIP() << "sqlite3 is not installed (Debian: apt-get install sqlite3)";
    }
  }
  Scratch Directory;
};

TEST_F(InventorySqlite, TheTableHoldsTheCsvsRowsAndSqlite3ReadsTheCsvAlike) {
  std::mt19937 random(4);
  std::vector<std::string> inputs = {ReadFile(Fixtures + "/projects-denied.client")};
  for (int round = 0; round < 4; ++round) {
    inputs.push_back(RandomListing(random, 100));
  }
  inputs.push_back(Listing({Entry("x'); DROP TABLE entries; --", "A", "1"), Entry("\xff\xfe", "A", "2")}));
  for (const std::string& input : inputs) {
    const std::string database = Directory / "inventory.db";
    ::unlink(database.c_str());
    const RunResult load = Inventory({"--sqlite", database, Root}, input);
    const RunResult csv = Inventory({Root}, input);
    ASSERT_EQ(load.End, csv.End) << load.Err;
    EXPECT_EQ(load.Out, "");
    EXPECT_EQ(TableRows(database, "path, kind, size_bytes, modified, attributes, error, fault"),
              CsvRows(csv.Out, true));
    // sqlite3's own CSV reader takes the CSV to the same rows, sizes as listed.
    WriteFile(Directory / "inventory.csv", csv.Out);
    const RunResult imported =
        Tool({FindProgram("sqlite3"), "-batch", database},
             ".import --csv " + (Directory / "inventory.csv") +
                 " imported\n"
                 "SELECT count(*) FROM (SELECT path, kind, size_bytes, modified, attributes, error, fault "
                 "FROM imported "
                 "EXCEPT SELECT path, coalesce(kind, ''), coalesce(CAST(size_bytes AS TEXT), ''), "
                 "coalesce(modified, ''), "
                 "coalesce(attributes, ''), coalesce(error, ''), coalesce(fault, '') FROM entries);\n"
                 "SELECT count(*) FROM imported;\nSELECT count(*) FROM entries;\n");
    const auto rows = ReadCsv(csv.Out);
    // Leading zeros differ between the listed digits and the integer: those rows aside.
    std::size_t zeros = 0;
    for (const auto& row : rows) {
      if (row[2].size() > 1 && row[2][0] == '0') {
        ++zeros;
      }
    }
    const std::string count = std::to_string(rows.size() - 1);
    EXPECT_EQ(imported.Out, std::to_string(zeros) + "\n" + count + "\n" + count + "\n") << imported.Err;
  }
}

TEST_F(InventorySqlite, ParentNameAndExtensionMakeTheUsualQuestionsOneGroupBy) {
  const std::string database = Directory / "inventory.db";
  ASSERT_EQ(Inventory({"--sqlite", database, Root}, ReadFile(Fixtures + "/projects-denied.client")).End,
            Exited(1));  // a gap: the directory not listed
  // Each directory's row where its header is read; the directory not listed is one row.
  EXPECT_EQ(TableRows(database, "parent, name, extension, kind"),
            "\\\\fs01\\projects\x1freadme.txt\x1ftxt\x1f"
            "file\x1e"
            "\\\\fs01\\projects\x1f.hidden\x1f\x1f"
            "file\x1e"
            "\\\\fs01\\projects\x1f"
            "Archive\x1f\x1f"
            "directory\x1e"
            "\\\\fs01\\projects\\Archive\x1f"
            "backup.img\x1fimg\x1f"
            "file\x1e"
            "\\\\fs01\\projects\\Archive\x1f"
            "AOC0P4~W.TXT\x1fTXT\x1f"
            "file\x1e"
            "\\\\fs01\\projects\x1fTeam Docs\x1f\x1f"
            "directory\x1e"
            "\\\\fs01\\projects\\Team Docs\x1f"
            "empty.txt\x1ftxt\x1f"
            "file\x1e"
            "\\\\fs01\\projects\\Team Docs\x1f"
            "budget 2026.xlsx\x1fxlsx\x1f"
            "file\x1e"
            "\\\\fs01\\projects\x1f"
            "empty\x1f\x1f"
            "directory\x1e"
            "\\\\fs01\\projects\x1fPrivate\x1f\x1f"
            "error\x1e"
            "\\\\fs01\\projects\\Archive\x1fold stuff\x1f\x1f"
            "directory\x1e"
            "\\\\fs01\\projects\\Archive\\old stuff\x1fnotes D.txt\x1ftxt\x1f"
            "file\x1e"
            "\\\\fs01\\projects\\Team Docs\x1f"
            "2026\x1f\x1f"
            "directory\x1e"
            "\\\\fs01\\projects\\Team Docs\\2026\x1fQ1 report.docx\x1f"
            "docx\x1f"
            "file\x1e"
            "\\\\fs01\\projects\\Team Docs\\2026\x1fr\xc3\xa9sum\xc3\xa9 \xe2\x80\x93 final.pdf\x1fpdf\x1f"
            "file\x1e");
}

TEST_F(InventorySqlite, ARunReplacesItsSharesRowsAndKeepsEveryOtherShares) {
  const std::string database = Directory / "inventory.db";
  const std::string other = R"(\\fs02\other)";
  ASSERT_EQ(Inventory({"--sqlite", database, Root}, ReadFile(Fixtures + "/projects.client")).End, Exited(0));
  ASSERT_EQ(Inventory({"--sqlite", database, other}, Listing({Entry("o.txt", "A", "1")})).End, Exited(0));
  ASSERT_EQ(Inventory({"--sqlite", database, Root}, Listing({Entry("only.txt", "A", "3")})).End, Exited(0));
  EXPECT_EQ(TableRows(database, "path"), "\\\\fs02\\other\\o.txt\x1e\\\\fs01\\projects\\only.txt\x1e");
  // A share's listing that says it holds nothing leaves that share with no rows.
  ASSERT_EQ(Inventory({"--sqlite", database, Root}, Listing({})).End, Exited(0));
  EXPECT_EQ(TableRows(database, "path"), "\\\\fs02\\other\\o.txt\x1e");
  EXPECT_EQ(Directory.Names(), std::vector<std::string>{"inventory.db"});
}

TEST_F(InventorySqlite, NamesHoldingSqlOrAUriAreOnlyNames) {
  const std::string input = Listing({Entry("a.txt", "A", "1")});
  for (const std::string name :
       {"x'; DROP TABLE entries; --.db", "file:y.db?mode=memory", ":memory:", "-z.db"}) {
    std::vector<std::string> argv = {"/bin/sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh",
                                     Directory.Path};
    for (const std::string& word : ProgramCommand("unclist-inventory")) {
      argv.push_back(word);
    }
    argv.insert(argv.end(), {"--sqlite", name, Root});
    const RunResult run = Tool(argv, input);
    ASSERT_EQ(run.End, Exited(0)) << name << run.Err;
    EXPECT_EQ(TableRows(Directory / name, "path"), "\\\\fs01\\projects\\a.txt\x1e") << name;
    ::unlink((Directory / name).c_str());
  }
}

// The database's bytes, and nothing beside it: no journal and no temporary file.
void ExpectAsItWas(const Scratch& directory, const std::string& before, const std::string& what) {
  // Compares bytes, not rows: a database rewritten with the same contents would fail as well.
  EXPECT_EQ(ReadFile(directory / "inventory.db"), before) << what;
  EXPECT_EQ(directory.Names(), std::vector<std::string>{"inventory.db"}) << what;
}

TEST_F(InventorySqlite, ARunThatFailsLeavesTheDatabaseAsItWas) {
  const std::string database = Directory / "inventory.db";
  ASSERT_EQ(Inventory({"--sqlite", database, Root}, ReadFile(Fixtures + "/projects.client")).End, Exited(0));
  const std::string before = ReadFile(database);
  // Raw output without a root; a second share's rows then input that cannot be read.
  EXPECT_EQ(Inventory({"--sqlite", database}, ReadFile(Fixtures + "/projects.client")).End, Exited(2));
  ExpectAsItWas(Directory, before, "refused");
  RunOptions unreadable;
  unreadable.InputKind = Input::Directory;
  // The root is given and well formed, so this run gets past the arguments and fails on reading
  // its input.
  EXPECT_EQ(Inventory({"--sqlite", database, R"(\\fs02\other)"}, "", unreadable).End, Exited(2));
  ExpectAsItWas(Directory, before, "unreadable");
  // A table entries of another layout is not touched.
  const std::string foreign = Directory / "foreign.db";
  // A table of the right name with other columns belongs to someone else, and the run has to
  // refuse it without changing the file.
  ASSERT_EQ(
      Tool({FindProgram("sqlite3"), foreign, "CREATE TABLE entries(a); INSERT INTO entries VALUES (1)"}).End,
      Exited(0));
  const std::string foreignBefore = ReadFile(foreign);
  const RunResult run = Inventory({"--sqlite", foreign, Root}, ReadFile(Fixtures + "/projects.client"));
  EXPECT_EQ(run.End, Exited(2));
  EXPECT_NE(run.Err.find("the table entries is not as this command makes it"), std::string::npos) << run.Err;
  EXPECT_EQ(ReadFile(foreign), foreignBefore);
  ::unlink(foreign.c_str());
  // A file that is not a database.
  WriteFile(foreign, std::string(4096, 'x'));
  // 4096 bytes of x do not begin as an SQLite file does. The run must not take the file for an
  // empty database and write over it.
  EXPECT_EQ(Inventory({"--sqlite", foreign, Root}, ReadFile(Fixtures + "/projects.client")).End, Exited(2));
  EXPECT_EQ(ReadFile(foreign), std::string(4096, 'x'));
  ::unlink(foreign.c_str());
  // A database that was not there is not made.
  ::unlink(database.c_str());
  EXPECT_EQ(Inventory({"--sqlite", database}, ReadFile(Fixtures + "/projects.client")).End, Exited(2));
  EXPECT_EQ(Directory.Names(), std::vector<std::string>{});
}

TEST_F(InventorySqlite, AStopSignalLeavesTheDatabaseAsItWasWithNoJournal) {
  const std::string database = Directory / "inventory.db";
  const std::string listing = ReadFile(Fixtures + "/projects.client");
  // Five signals, each sent to the process and to its group, with and without a database there:
  // twenty runs.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
    for (const bool group : {false, true}) {
      for (const bool exists : {true, false}) {
        const std::string what = std::string(strsignal(signal)) +
                                 (group ? " to the group" : " to the process") +
                                 (exists ? ", a database there" : ", no database yet");
        ::unlink(database.c_str());
        if (exists) {
          ASSERT_EQ(Inventory({"--sqlite", database, R"(\\fs02\other)"}, listing).End, Exited(0));
        }
        const std::string before = ReadFile(database);
        // Half the listing, then the signal while it waits for the rest, its transaction open.
        RunOptions options;
        options.Steps = {InputStep{listing.substr(0, listing.size() / 2)}};
        // A negative pid names a process group, which has this number only if the child leads a
        // group of its own.
        options.OwnProcessGroup = group;
        options.OnWaiting =
            WhenWaiting{0, [signal, group](pid_t pid) { ::kill(group ? -pid : pid, signal); }};
        const RunResult run = Inventory({"--sqlite", database, Root}, "", options);
        // Shows that the signal was really sent while the program waited; otherwise the checks
        // below would prove nothing about it.
        EXPECT_TRUE(run.Acted) << what;
        // The program must die of the signal itself, so that its parent can see the cause, and not
        // exit with a status of its own.
        EXPECT_EQ(run.End, KilledBy(signal)) << what << run.Err;
        if (exists) {
          ExpectAsItWas(Directory, before, what);
        } else {
          EXPECT_EQ(Directory.Names(), std::vector<std::string>{}) << what;
        }
      }
    }
  }
}

// The first column of each row of query on database, one a line.
std::string Query(const std::string& database, const std::string& query) {
  const RunResult run = Tool({FindProgram("sqlite3"), "-batch", "-bail", database, query});
  EXPECT_EQ(run.End, Exited(0)) << query << run.Err;
  return run.Out;
}

// A share of directories "\dK" below its root, each with files "fK-N" of N bytes, listed
// breadth-first as the client lists it: the root's section, then each directory's.
std::string WideListing(int directories, int files) {
  std::string text;
  const auto line = [&text](const std::string& bytes) { text.append(bytes).append("\r\n"); };
  line(Entry(".", "D", "0"));
  line(Entry("..", "D", "0"));
  for (int d = 0; d < directories; ++d) {
    line(Entry("d" + std::to_string(d), "D", "0"));
  }
  for (int d = 0; d < directories; ++d) {
    line("");
    line("\\d" + std::to_string(d));
    line(Entry(".", "D", "0"));
    line(Entry("..", "D", "0"));
    for (int f = 0; f < files; ++f) {
      line(Entry("f" + std::to_string(d) + "-" + std::to_string(f) + ".dat", "A", std::to_string(f)));
    }
  }
  line("");
  line(Summary);
  return text;
}

std::string ShellWord(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

// The command line of unclist-inventory as shell words, in the zone UTC.
std::string InventoryWords() {
  std::string words = "TZ=UTC";
  for (const std::string& word : ProgramCommand("unclist-inventory")) {
    words += " " + ShellWord(word);
  }
  return words;
}

// Two runs making one new database: the second, started while the first is still reading
// (and holding the lock of its making), reads its input all the same and waits for the
// first's commit at its end, up to its busy timeout: here it runs out, and the second fails
// with nothing made; run again, it adds its share to what the first made. Where the lock is
// let go within the busy timeout, the waiting run adds its share.
TEST_F(InventorySqlite, ASecondRunMakingTheSameNewDatabaseWaitsForTheFirst) {
  const std::string database = Directory / "inventory.db";
  const std::string listing = ReadFile(Fixtures + "/projects.client");
  RunResult second;
  RunOptions options;
  options.Steps = {InputStep{listing.substr(0, listing.size() / 2)},
                   InputStep{listing.substr(listing.size() / 2)}};
  options.OnWaiting =
      WhenWaiting{0, [&](pid_t) {
                    second = Inventory({"--sqlite", database, "--busy-timeout", "200", R"(\\fs02\other)"},
                                       Listing({Entry("o.txt", "A", "1")}));
                  }};
  const RunResult first = Inventory({"--sqlite", database, Root}, "", options);
  EXPECT_TRUE(first.Acted);
  EXPECT_EQ(first.End, Exited(0)) << first.Err;
  EXPECT_EQ(second.End, Exited(2));
  EXPECT_NE(second.Err.find("another run is making the database " + database + " past --busy-timeout"),
            std::string::npos)
      << second.Err;
  EXPECT_EQ(Directory.Names(), std::vector<std::string>{"inventory.db"});
  ASSERT_EQ(Inventory({"--sqlite", database, R"(\\fs02\other)"}, Listing({Entry("o.txt", "A", "1")})).End,
            Exited(0));
  const std::string paths = TableRows(database, "path");
  EXPECT_NE(paths.find("\\\\fs01\\projects\\"), std::string::npos) << paths;
  EXPECT_NE(paths.find("\\\\fs02\\other\\o.txt"), std::string::npos) << paths;
  EXPECT_EQ(Directory.Names(), std::vector<std::string>{"inventory.db"});
  if (FindProgram("flock").empty()) {
    GTEST_SKIP() << "flock is not installed (Debian: util-linux)";
  }
  // The lock of a run making the database, held for a second and a half.
  const std::string fresh = Directory / "fresh.db";
  const std::string input = Directory / "listing";
  WriteFile(input, Listing({Entry("a", "A", "1")}));
  const std::string load =
      InventoryWords() + " --sqlite " + ShellWord(fresh) + " " + ShellWord(Root) + " < " + ShellWord(input);
  const RunResult waited =
      Tool({"/bin/sh", "-c",
            ShellWord(FindProgram("flock")) + " " + ShellWord(Directory / ".fresh.db.unclist-lock") +
                " sleep 1.5 & holder=$!\nsleep 0.5\n" + load + " --busy-timeout 200; echo \"short $?\"\n" +
                load + " --busy-timeout 5000; echo \"long $?\"\nwait $holder\n"});
  EXPECT_EQ(waited.Out, "short 2\nlong 0\n") << waited.Err;
  EXPECT_NE(waited.Err.find("another run is making the database " + fresh + " past --busy-timeout"),
            std::string::npos)
      << waited.Err;
  EXPECT_EQ(Query(fresh, "SELECT count(*) FROM entries"), "1\n");
  ::unlink(input.c_str());
}

// Every query of the guide, a block that begins with "```sql", is run on the capture's
// database, and gives what the block after it shows.
TEST_F(InventorySqlite, TheGuidesQueriesGiveWhatTheGuideShows) {
  const std::string database = Directory / "shares.db";
  // Two loads of the share a month apart, each from a file whose modification time is the
  // time of its listing; the second with a gap, the directory not listed.
  const std::vector<std::tuple<std::string, std::time_t, int>> loads = {
      {"/projects.client", 1890777600, 0},          // 2029-12-01T00:00:00Z
      {"/projects-denied.client", 1893456000, 1}};  // 2030-01-01T00:00:00Z
  for (const auto& [capture, listed, status] : loads) {
    const std::string listing = Directory / "listing.client";
    WriteFile(listing, ReadFile(Fixtures + capture));
    const timespec times[2] = {{0, UTIME_OMIT}, {listed, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, listing.c_str(), times, 0), 0);
    RunOptions fromFile;
    fromFile.InputKind = Input::File;
    fromFile.InputPath = listing;
    ASSERT_EQ(Inventory({"--sqlite", database, Root}, "", fromFile).End, Exited(status)) << capture;
    ::unlink(listing.c_str());
  }
  std::istringstream guide(ReadFile(UNCLIST_DOCS "/user-guide.md"));
  std::vector<std::string> blocks;  // every code block, its first line the fence's
  std::string block;
  bool inside = false;
  for (std::string line; std::getline(guide, line);) {
    if (line.starts_with("```")) {
      if (inside) {
        blocks.push_back(block);
      } else {
        block = line + "\n";
      }
      inside = !inside;
    } else if (inside) {
      block += line + "\n";
    }
  }
  int queries = 0;
  for (std::size_t i = 0; i + 1 < blocks.size(); ++i) {
    if (!blocks[i].starts_with("```sql\n")) {
      continue;
    }
    ++queries;
    const std::string query = blocks[i].substr(7);
    const std::string shown = blocks[i + 1].substr(blocks[i + 1].find('\n') + 1);
    const RunResult run = Tool({FindProgram("sqlite3"), "-batch", "-bail", "-header", database}, query);
    EXPECT_EQ(run.End, Exited(0)) << query << run.Err;
    EXPECT_EQ(run.Out, shown) << query;
  }
  EXPECT_GE(queries, 4);
}

// Rows no path of which has two, and no parent without a row of its own.
void ExpectOneRowAPathAndNoOrphans(const std::string& database, const std::string& what) {
  const RunResult run =
      Tool({FindProgram("sqlite3"), "-batch", database,
            "SELECT count(*) FROM entries e WHERE e.parent IS NOT NULL AND e.parent != e.share "
            "AND NOT EXISTS (SELECT 1 FROM entries d WHERE d.share = e.share AND d.path = e.parent "
            "AND d.kind IN ('directory', 'error'));"
            "SELECT count(*) - count(DISTINCT share || '|' || path) FROM entries;"});
  EXPECT_EQ(run.Out, "0\n0\n") << what << run.Err;
  // The table holds one row a share and path whatever writes it.
  const RunResult again =
      Tool({FindProgram("sqlite3"), "-batch", database,
            "INSERT INTO entries(share, path, kind) SELECT share, path, kind FROM entries "
            "WHERE kind IS NOT NULL LIMIT 1"});
  EXPECT_NE(again.Err.find("UNIQUE constraint failed"), std::string::npos) << what << again.Err;
}

// Lines whose rows show how the inventory holds what a listing gives: the CSV it writes,
// its status, and the same rows in the table.
TEST_F(InventorySqlite, FlaggedLinesDatesAndDirectoriesAsTheCsvAndTheTableHoldThem) {
  struct Case {
    std::string What;
    std::string Input;
    std::string Csv;  // after the header line
    int Status;
  };
  const std::string header =
      "path,kind,size_bytes,modified,attributes,error,fault,share,parent,extension,modified_utc\n";
  const Case cases[] = {
      {"the whole share not listed: the share root's error row",
       Lines({"NT_STATUS_ACCESS_DENIED listing \\*"}),
       R"(\\fs01\projects,error,,,,NT_STATUS_ACCESS_DENIED,,\\fs01\projects,,,
)",
       1},
      {"lines not in the layout: no kind guessed from their word, no size without digits",
       Listing({Entry("nosize", "A", ""), Entry("sub", "D!", "0"), Entry("ok", "A", "4")}),
       R"(\\fs01\projects\nosize,,,2026-12-22 16:14:19,A,,line 1: no size digits before the date,\\fs01\projects,\\fs01\projects,,2026-12-22T16:14:19Z
\\fs01\projects\sub,,0,2026-12-22 16:14:19,D!,,line 2: no attribute word of letters only before the size,\\fs01\projects,\\fs01\projects,,2026-12-22T16:14:19Z
\\fs01\projects\ok,file,4,2026-12-22 16:14:19,A,,,\\fs01\projects,\\fs01\projects,,2026-12-22T16:14:19Z
)",
       1},
      {"dates no calendar holds: flagged, not stored",
       Listing({Entry("feb30", "A", "1", "Sun Feb 30 12:00:00 2027"),
                Entry("feb29", "A", "2", "Mon Feb 29 12:00:00 2027"),
                Entry("apr31", "A", "3", "Fri Apr 31 12:00:00 2026"),
                Entry("sixty", "A", "4", "Tue Dec 22 16:14:60 2026"),
                Entry("year0", "A", "5", "Sat Jan  1 00:00:00 0000"),
                Entry("leap", "A", "6", "Sat Feb 29 12:00:00 2028")}),
       R"(\\fs01\projects\feb30,file,1,,A,,line 1: a date no calendar holds,\\fs01\projects,\\fs01\projects,,
\\fs01\projects\feb29,file,2,,A,,line 2: a date no calendar holds,\\fs01\projects,\\fs01\projects,,
\\fs01\projects\apr31,file,3,,A,,line 3: a date no calendar holds,\\fs01\projects,\\fs01\projects,,
\\fs01\projects\sixty,file,4,,A,,line 4: a date no calendar holds,\\fs01\projects,\\fs01\projects,,
\\fs01\projects\year0,file,5,,A,,line 5: a date no calendar holds,\\fs01\projects,\\fs01\projects,,
\\fs01\projects\leap,file,6,2028-02-29 12:00:00,A,,,\\fs01\projects,\\fs01\projects,,2028-02-29T12:00:00Z
)",
       1},
      {"a name that lost its trailing spaces takes its header's; directories known from a header alone",
       Listing({Entry("B", "D", "0"), Entry("f", "A", "1"), "", "\\B  ", Entry(".", "D", "0"),
                Entry("..", "D", "0"), Entry("in b", "A", "2"), "", "\\X\\Y", Entry("deep", "A", "3")}),
       R"(\\fs01\projects\f,file,1,2026-12-22 16:14:19,A,,,\\fs01\projects,\\fs01\projects,,2026-12-22T16:14:19Z
"\\fs01\projects\B  ",directory,0,2026-12-22 16:14:19,D,,,\\fs01\projects,\\fs01\projects,,2026-12-22T16:14:19Z
\\fs01\projects\B  \in b,file,2,2026-12-22 16:14:19,A,,,\\fs01\projects,"\\fs01\projects\B  ",,2026-12-22T16:14:19Z
\\fs01\projects\X\Y\deep,file,3,2026-12-22 16:14:19,A,,,\\fs01\projects,\\fs01\projects\X\Y,,2026-12-22T16:14:19Z
\\fs01\projects\X,directory,,,,,,\\fs01\projects,\\fs01\projects,,
\\fs01\projects\X\Y,directory,,,,,,\\fs01\projects,\\fs01\projects\X,,
)",
       0},
      {"a header before its directory's entry line, and a directory not listed: one row each",
       Lines({"\\A\\B", Entry("deep", "A", "9"), "", "\\A", Entry("B", "D", "0"), Entry("P", "DH", "0"), "",
              "\\A\\P", "NT_STATUS_ACCESS_DENIED listing \\A\\P\\*"}),
       R"(\\fs01\projects\A\B\deep,file,9,2026-12-22 16:14:19,A,,,\\fs01\projects,\\fs01\projects\A\B,,2026-12-22T16:14:19Z
\\fs01\projects\A\B,directory,0,2026-12-22 16:14:19,D,,,\\fs01\projects,\\fs01\projects\A,,2026-12-22T16:14:19Z
\\fs01\projects\A\P,error,0,2026-12-22 16:14:19,DH,NT_STATUS_ACCESS_DENIED,,\\fs01\projects,\\fs01\projects\A,,2026-12-22T16:14:19Z
\\fs01\projects\A,directory,,,,,,\\fs01\projects,\\fs01\projects,,
)",
       1},
      {"files whose names begin with a dot and a space are files",
       Listing({Entry(". dot space", "A", "7"), Entry(".. dotdotspace", "A", "8")}),
       R"(\\fs01\projects\. dot space,file,7,2026-12-22 16:14:19,A,,,\\fs01\projects,\\fs01\projects,,2026-12-22T16:14:19Z
\\fs01\projects\.. dotdotspace,file,8,2026-12-22 16:14:19,A,,,\\fs01\projects,\\fs01\projects," dotdotspace",2026-12-22T16:14:19Z
)",
       1},
  };
  for (const Case& c : cases) {
    const RunResult csv = Inventory({Root}, c.Input);
    EXPECT_EQ(csv.End, Exited(c.Status)) << c.What << csv.Err;
    EXPECT_EQ(csv.Out, header + c.Csv) << c.What;
    const std::string database = Directory / "inventory.db";
    ::unlink(database.c_str());
    const RunResult load = Inventory({"--sqlite", database, "--commit-flagged", Root}, c.Input);
    EXPECT_EQ(load.End, Exited(c.Status)) << c.What << load.Err;
    EXPECT_EQ(TableRows(database, "path, coalesce(kind, ''), size_bytes, modified, attributes, error, fault"),
              CsvRows(csv.Out, true))
        << c.What;
    ExpectOneRowAPathAndNoOrphans(database, c.What);
  }
  // No value is the empty text where the listing gave none: NULL.
  const std::string database = Directory / "inventory.db";
  const RunResult nulls =
      Tool({FindProgram("sqlite3"), "-batch", database,
            "SELECT count(*) FROM entries WHERE '' IN (name, parent, size_bytes, modified, "
            "attributes, error, fault, kind)"});
  EXPECT_EQ(nulls.Out, "0\n") << nulls.Err;
  const RunResult root = Tool({FindProgram("sqlite3"), "-batch", database,
                               "SELECT quote(parent), quote(name) FROM entries WHERE path = share"});
  EXPECT_EQ(root.Out, "") << "no row of the share root in a listing of it";
}

TEST_F(InventorySqlite, OneRowAPathAndNoParentWithoutARowOnTheCapturesAndRandomListings) {
  std::mt19937 random(27);
  std::vector<std::string> inputs = {ReadFile(Fixtures + "/projects.client"),
                                     ReadFile(Fixtures + "/projects-denied.client")};
  for (int round = 0; round < 6; ++round) {
    inputs.push_back(RandomListing(random, 120));
  }
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string database = Directory / "inventory.db";
    ::unlink(database.c_str());
    const RunResult load = Inventory({"--sqlite", database, Root}, inputs[i]);
    EXPECT_NE(load.End, Exited(2)) << load.Err;
    ExpectOneRowAPathAndNoOrphans(database, "input " + std::to_string(i));
  }
}

// The share's rows before a run, read back after it.
std::string AllRows(const std::string& database) {
  return TableRows(database,
                   "share, path, parent, name, extension, kind, size_bytes, modified, attributes, error");
}

// The client outputs that are not a complete listing, from tests/fixtures/outputs, into a
// database that holds the share's rows and into one that is not there yet.
TEST_F(InventorySqlite, AnOutputThatIsNotACompleteListingLeavesTheSharesRowsAsTheyWere) {
  std::ifstream stream(Fixtures + "/outputs/cases");
  int cases = 0;
  for (std::string line; std::getline(stream, line);) {
    if (line.empty() || line[0] == '#') {
      continue;
    }
    std::istringstream fields(line);
    std::string name;
    std::string end;
    std::getline(fields, name, '\t');
    std::getline(fields, end, '\t');
    std::string text;
    std::getline(fields, text);
    ++cases;
    const std::string input = ReadFile(Fixtures + "/outputs/" + name + ".client");
    const RunResult csv = Inventory({Root}, input);
    EXPECT_EQ(csv.End, Exited(1)) << name << csv.Err;
    EXPECT_NE(csv.Err.find(text), std::string::npos) << name << csv.Err;
    // A listing read twice, or another share's lines, give no row twice and none elsewhere.
    std::set<std::string> paths;
    for (const auto& row : ReadCsv(csv.Out)) {
      EXPECT_TRUE(paths.insert(row[0]).second) << name << ": " << row[0];
      EXPECT_EQ(row[0].rfind(Root, 0) == 0 || row[0] == "path", true) << name << ": " << row[0];
    }

    const std::string database = Directory / "inventory.db";
    ::unlink(database.c_str());
    ASSERT_EQ(Inventory({"--sqlite", database, Root}, ReadFile(Fixtures + "/projects.client")).End,
              Exited(0));
    const std::string before = AllRows(database);
    const RunResult load = Inventory({"--sqlite", database, Root}, input);
    EXPECT_EQ(load.End, Exited(1)) << name << load.Err;
    EXPECT_NE(load.Err.find(text), std::string::npos) << name << load.Err;
    // Nothing beside the database but, after a load that committed, its WAL and their index.
    std::vector<std::string> names = Directory.Names();
    std::erase_if(names,
                  [](const std::string& n) { return n == "inventory.db-shm" || n == "inventory.db-wal"; });
    EXPECT_EQ(names, std::vector<std::string>{"inventory.db"}) << name;
    if (end == "gaps") {
      // Complete, with files that unclist passes over: the rows are replaced, those files kept.
      EXPECT_EQ(TableRows(database, "path, kind, size_bytes, modified, attributes, error, fault"),
                CsvRows(csv.Out, true))
          << name;
      EXPECT_NE(csv.Out.find("\\. dot space,file,"), std::string::npos) << csv.Out;
      continue;
    }
    EXPECT_EQ(AllRows(database), before) << name;
    EXPECT_NE(load.Err.find(" rows of \\\\fs01\\projects in " + database + " are kept as they were"),
              std::string::npos)
        << name << load.Err;

    // A database not there yet is not made, but to say that the share could not be listed.
    ::unlink(database.c_str());
    const RunResult fresh = Inventory({"--sqlite", database, Root}, input);
    EXPECT_EQ(fresh.End, Exited(1)) << name << fresh.Err;
    if (end == "not-listed") {
      EXPECT_EQ(TableRows(database, "path, kind, error, quote(name), quote(parent)"),
                "\\\\fs01\\projects\x1f"
                "error\x1fNT_STATUS_ACCESS_DENIED\x1fNULL\x1fNULL\x1e");
      // Once it holds the share's rows, they stay as they were.
      ASSERT_EQ(Inventory({"--sqlite", database, Root}, ReadFile(Fixtures + "/projects.client")).End,
                Exited(0));
      const std::string listed = AllRows(database);
      EXPECT_EQ(Inventory({"--sqlite", database, Root}, input).End, Exited(1));
      EXPECT_EQ(AllRows(database), listed);
    } else {
      EXPECT_EQ(Directory.Names(), std::vector<std::string>{}) << name;
      EXPECT_NE(fresh.Err.find("the database " + database + " is not made"), std::string::npos) << fresh.Err;
    }
  }
  EXPECT_GE(cases, 9);
}

// Two measured faults: another share's output fed to a run for the archive, which deleted
// its rows, and a listing's first 60 lines, whose rows replaced the listing's, at status 0.
TEST_F(InventorySqlite, AnotherSharesOutputOrAListingsFirstLinesKeepTheRows) {
  const std::string database = Directory / "inventory.db";
  const std::string archive = R"(\\srv\archive)";
  std::vector<std::string> lines = {Entry(".", "D", "0"), Entry("..", "D", "0")};
  for (int i = 0; i < 60; ++i) {
    lines.push_back(Entry("file" + std::to_string(i) + ".txt", "A", std::to_string(i)));
  }
  lines.insert(lines.end(), {Entry("d", "D", "0"), "", "\\d", Entry(".", "D", "0"), Entry("..", "D", "0")});
  for (int i = 0; i < 60; ++i) {
    lines.push_back(Entry("in" + std::to_string(i) + ".txt", "A", std::to_string(i)));
  }
  const std::string listing = Listing(lines);
  ASSERT_EQ(Inventory({"--sqlite", database, archive}, listing).End, Exited(0));
  const std::string before = AllRows(database);
  EXPECT_EQ(std::count(before.begin(), before.end(), '\x1e'), 121);

  const RunResult other = Inventory({"--sqlite", database, archive}, R"(\\srv\one)"
                                                                     "\r\n" +
                                                                         listing);
  EXPECT_EQ(other.End, Exited(1)) << other.Err;
  EXPECT_NE(other.Err.find("line 1: \\\\srv\\one is the header of another share than"), std::string::npos)
      << other.Err;
  EXPECT_NE(other.Err.find("the 121 rows of \\\\srv\\archive in " + database + " are kept as they were"),
            std::string::npos)
      << other.Err;
  EXPECT_EQ(AllRows(database), before);

  std::string first60;
  for (std::size_t at = 0, line = 0; line < 60; ++line) {
    const std::size_t end = listing.find('\n', at) + 1;
    first60 += listing.substr(at, end - at);
    at = end;
  }
  const RunResult cut = Inventory({"--sqlite", database, archive}, first60);
  EXPECT_EQ(cut.End, Exited(1)) << cut.Err;
  EXPECT_NE(cut.Err.find("no closing summary line: the listing may be cut short"), std::string::npos)
      << cut.Err;
  EXPECT_EQ(AllRows(database), before);
  EXPECT_EQ(Directory.Names(), std::vector<std::string>{"inventory.db"});
}

TEST_F(InventorySqlite, AFlaggedListingKeepsTheRowsButWithCommitFlagged) {
  const std::string database = Directory / "inventory.db";
  ASSERT_EQ(Inventory({"--sqlite", database, Root}, ReadFile(Fixtures + "/projects.client")).End, Exited(0));
  const std::string before = AllRows(database);
  const std::string flagged =
      Listing({Entry("a", "A", "1"), "a line of the client's own, not in the layout"});
  const RunResult kept = Inventory({"--sqlite", database, Root}, flagged);
  EXPECT_EQ(kept.End, Exited(1));
  EXPECT_NE(kept.Err.find("lines of the listing are flagged (--commit-flagged files them all the same)"),
            std::string::npos)
      << kept.Err;
  EXPECT_EQ(AllRows(database), before);
  const RunResult filed = Inventory({"--sqlite", database, "--commit-flagged", Root}, flagged);
  EXPECT_EQ(filed.End, Exited(1)) << filed.Err;
  EXPECT_EQ(TableRows(database, "path, coalesce(kind, 'none'), fault"),
            "\\\\fs01\\projects\\a\x1f"
            "file\x1f\x1e"
            "\\\\fs01\\projects\\line of the\x1fnone\x1fline 2: neither a header "
            "nor an indented entry line: a message of the client?\x1e");
  // Two entries of one path (names that differ in trailing spaces alone, which the entry
  // line loses): the table holds the first, names the second, and the listing is filed.
  const RunResult twice =
      Inventory({"--sqlite", database, Root}, Listing({Entry("x", "A", "1"), Entry("x ", "A", "2")}));
  EXPECT_EQ(twice.End, Exited(1));
  EXPECT_NE(twice.Err.find("line 2: a second row of the path \\\\fs01\\projects\\x, left out of the table"),
            std::string::npos)
      << twice.Err;
  EXPECT_EQ(TableRows(database, "path, size_bytes"),
            "\\\\fs01\\projects\\x\x1f"
            "1\x1e");
  ASSERT_EQ(Inventory({"--sqlite", database, "--commit-flagged", Root}, flagged).End, Exited(1));
  // Never the rows of an output that holds another share's header.
  const RunResult other = Inventory({"--sqlite", database, "--commit-flagged", Root},
                                    Listing({Entry("b", "A", "1"), R"(\\fs02\other)", Entry("c", "A", "1")}));
  EXPECT_EQ(other.End, Exited(1));
  EXPECT_EQ(TableRows(database, "path"), "\\\\fs01\\projects\\a\x1e\\\\fs01\\projects\\line of the\x1e");
}

// A table that the earlier layout made (no fault column, no UNIQUE, a directory not
// listed as two rows) is moved to this layout by the next load, in its transaction.
TEST_F(InventorySqlite, ATableOfTheEarlierLayoutIsMovedToThisOne) {
  const std::string database = Directory / "inventory.db";
  const std::string earlier = R"sql(
CREATE TABLE entries(
  share TEXT NOT NULL,
  path TEXT NOT NULL,
  parent TEXT,
  name TEXT NOT NULL,
  extension TEXT,
  kind TEXT NOT NULL CHECK (kind IN ('file', 'directory', 'error')),
  size_bytes INTEGER,
  modified TEXT,
  attributes TEXT,
  error TEXT
);
CREATE VIEW unlisted_directories AS
  SELECT share, path, error FROM entries WHERE kind = 'error' ORDER BY share, path;
CREATE INDEX entries_by_share ON entries(share);
INSERT INTO entries VALUES
  ('\\fs02\old', '\\fs02\old\x.txt', '\\fs02\old', 'x.txt', 'txt', 'file', 5, '2020-01-01 00:00:00', 'A', NULL),
  ('\\fs02\old', '\\fs02\old\P', '\\fs02\old', 'P', NULL, 'directory', 0, '2020-01-01 00:00:00', 'D', NULL),
  ('\\fs02\old', '\\fs02\old\P', '\\fs02\old', 'P', NULL, 'error', NULL, NULL, NULL, 'NT_STATUS_ACCESS_DENIED'),
  ('\\fs02\old', '\\fs02\old\x.txt', '\\fs02\old', 'x.txt', 'txt', 'file', 5, '2020-01-01 00:00:00', 'A', NULL);
)sql";
  ASSERT_EQ(Tool({FindProgram("sqlite3"), database}, earlier).End, Exited(0));
  const RunResult load = Inventory({"--sqlite", database, Root}, ReadFile(Fixtures + "/projects.client"));
  EXPECT_EQ(load.End, Exited(0)) << load.Err;
  EXPECT_NE(
      load.Err.find("was of an earlier layout (no fault column, no UNIQUE (share, path)) and is moved to "
                    "this one: 4 rows, of which 2 repeated a share and path"),
      std::string::npos)
      << load.Err;
  EXPECT_EQ(
      Tool({FindProgram("sqlite3"), "-batch", database,
            "SELECT path, kind, size_bytes, attributes, error FROM entries WHERE share = '\\\\fs02\\old' "
            "ORDER BY rowid; SELECT * FROM unlisted_directories WHERE share = '\\\\fs02\\old'"})
          .Out,
      "\\\\fs02\\old\\x.txt|file|5|A|\n\\\\fs02\\old\\P|error|0|D|NT_STATUS_ACCESS_DENIED\n"
      "\\\\fs02\\old|\\\\fs02\\old\\P|NT_STATUS_ACCESS_DENIED\n");
  ExpectOneRowAPathAndNoOrphans(database, "moved");
  // The next load finds this layout, and says nothing of it.
  const RunResult next = Inventory({"--sqlite", database, Root}, ReadFile(Fixtures + "/projects.client"));
  EXPECT_EQ(next.End, Exited(0));
  EXPECT_EQ(next.Err, "");
  // The WAL and its index stay beside a database that is there, emptied, after a load.
  EXPECT_EQ(Directory.Names(),
            (std::vector<std::string>{"inventory.db", "inventory.db-shm", "inventory.db-wal"}));
}

// A run making a new database, ended by SIGKILL while it reads, leaves its temporary file
// (its staged rows were unlinked as soon as they were made); the next run that makes the
// database removes it, and the -journal, -wal and -shm that sqlite keeps beside such a name.
TEST_F(InventorySqlite, WhatARunEndedBySigkillLeftBesideATemporaryNameGoes) {
  const std::string database = Directory / "inventory.db";
  const std::string listing = ReadFile(Fixtures + "/projects.client");
  RunOptions options;
  options.Steps = {InputStep{listing.substr(0, listing.size() / 2)}};
  options.OnWaiting = WhenWaiting{0, [](pid_t pid) { ::kill(pid, SIGKILL); }};
  const RunResult killed = Inventory({"--sqlite", database, Root}, "", options);
  ASSERT_TRUE(killed.Acted);
  EXPECT_EQ(killed.End, KilledBy(SIGKILL));
  bool temporary = false;
  for (const std::string& name : Directory.Names()) {
    temporary = temporary || name.starts_with(".inventory.db.unclist-tmp.");
  }
  EXPECT_TRUE(temporary) << "no temporary database before the kill";
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    WriteFile(Directory / (std::string(".inventory.db.unclist-tmp.AbC123") + suffix), "x");
  }
  WriteFile(Directory / ".inventory.db.unclist-tmp.AbC123-other", "not sqlite's");
  ASSERT_EQ(Inventory({"--sqlite", database, Root}, listing).End, Exited(0));
  EXPECT_EQ(Directory.Names(),
            (std::vector<std::string>{".inventory.db.unclist-tmp.AbC123-other", "inventory.db"}));
}

// The directories' rows against what the rows of entries add up to, counted through the
// rows' parents (a name may hold a backslash): each directory's own files, bytes and
// subdirectories, its subtree's, its depth, whether it was listed; one row for the share
// root and for each directory row, no other. The rows that differ, marked.
constexpr const char* DirectoriesAgainstEntries = R"sql(
WITH RECURSIVE
dirs(share, path, unlisted) AS (
  SELECT share, path, kind = 'error' FROM entries WHERE kind IN ('directory', 'error') AND path != share
  UNION SELECT DISTINCT share, share, 0 FROM entries),
chain(share, path, depth) AS (
  SELECT DISTINCT share, share, 0 FROM entries
  UNION ALL SELECT e.share, e.path, c.depth + 1 FROM chain c
  JOIN entries e ON e.share = c.share AND e.parent = c.path AND e.kind IN ('directory', 'error')),
tree(share, top, path) AS (
  SELECT share, path, path FROM dirs
  UNION ALL SELECT t.share, t.top, e.path FROM tree t
  JOIN entries e ON e.share = t.share AND e.parent = t.path AND e.kind IN ('directory', 'error')),
expected AS (
  SELECT d.share, d.path,
         (SELECT count(*) FROM entries e WHERE e.share = d.share AND e.parent = d.path AND e.kind = 'file') AS files,
         (SELECT coalesce(sum(size_bytes), 0) FROM entries e
          WHERE e.share = d.share AND e.parent = d.path AND e.kind = 'file') AS bytes,
         (SELECT count(*) FROM entries e
          WHERE e.share = d.share AND e.parent = d.path AND e.kind IN ('directory', 'error')) AS subdirectories,
         (SELECT count(*) FROM entries e JOIN tree t ON t.share = e.share AND t.path = e.parent
          WHERE t.share = d.share AND t.top = d.path AND e.kind = 'file') AS subtree_files,
         (SELECT coalesce(sum(e.size_bytes), 0) FROM entries e JOIN tree t ON t.share = e.share AND t.path = e.parent
          WHERE t.share = d.share AND t.top = d.path AND e.kind = 'file') AS subtree_bytes,
         (SELECT count(*) - 1 FROM tree t WHERE t.share = d.share AND t.top = d.path) AS subtree_directories,
         (SELECT depth FROM chain c WHERE c.share = d.share AND c.path = d.path) AS depth,
         d.unlisted
  FROM dirs d),
actual AS (
  SELECT share, path, files, bytes, subdirectories, subtree_files, subtree_bytes, subtree_directories, depth,
         unlisted FROM directories)
SELECT 'lacks', * FROM (SELECT * FROM expected EXCEPT SELECT * FROM actual)
UNION ALL SELECT 'has', * FROM (SELECT * FROM actual EXCEPT SELECT * FROM expected)
ORDER BY 3, 1;
)sql";

// Each view against a computation of its own over the rows (or the directories' rows,
// checked above): rows the view lacks, and rows it has that the computation does not.
constexpr const char* ViewsAgainstEntries = R"sql(
WITH RECURSIVE
tops(share, top, path) AS (
  SELECT share, name, path FROM entries WHERE kind IN ('directory', 'error') AND parent = share
  UNION ALL SELECT t.share, t.top, e.path FROM tops t
  JOIN entries e ON e.share = t.share AND e.parent = t.path AND e.kind IN ('directory', 'error')),
top(share, top_directory, files, bytes) AS (
  SELECT f.share, t.top, count(*), sum(f.size_bytes)
  FROM entries f LEFT JOIN tops t ON t.share = f.share AND t.path = f.parent
  WHERE f.kind = 'file' GROUP BY 1, 2),
empty(share, path) AS (
  SELECT d.share, d.path FROM entries d WHERE d.kind = 'directory'
  AND NOT EXISTS (SELECT 1 FROM entries e WHERE e.share = d.share AND e.parent = d.path AND e.kind IS NOT NULL)),
cold(share, path, bytes) AS (
  SELECT d.share, d.path, (SELECT coalesce(sum(e.size_bytes), 0) FROM entries e
    JOIN (SELECT path FROM directories s WHERE s.share = d.share AND (s.path = d.path
          OR substr(s.path, 1, length(d.path) + 1) = d.path || '\')) AS s ON e.parent = s.path
    WHERE e.share = d.share AND e.kind = 'file'
    AND e.modified_utc < strftime('%Y-%m-%dT%H:%M:%SZ',
        (SELECT listed_utc FROM listings l WHERE l.share = d.share ORDER BY id DESC LIMIT 1), '-3 years'))
  FROM directories d)
SELECT 'space_by_top_directory', (SELECT count(*) FROM (SELECT * FROM top EXCEPT SELECT * FROM space_by_top_directory)),
       (SELECT count(*) FROM (SELECT * FROM space_by_top_directory EXCEPT SELECT * FROM top))
UNION ALL SELECT 'empty_directories', (SELECT count(*) FROM (SELECT * FROM empty EXCEPT SELECT * FROM empty_directories)),
       (SELECT count(*) FROM (SELECT * FROM empty_directories EXCEPT SELECT * FROM empty))
UNION ALL SELECT 'cold_directories',
       (SELECT count(*) FROM (SELECT share, path, bytes FROM cold WHERE bytes > 0
                              EXCEPT SELECT share, path, bytes_over_three_years FROM cold_directories)),
       (SELECT count(*) FROM (SELECT share, path, bytes_over_three_years FROM cold_directories
                              EXCEPT SELECT share, path, bytes FROM cold WHERE bytes > 0));
)sql";

// The directories' totals and every view, on the captures and a random listing, against
// computations of their own: over the rows of entries in SQL, and over the CSV of the same
// listing in this test.
TEST_F(InventorySqlite, TheDirectoriesAndTheViewsAreWhatTheRowsAddUpTo) {
  const std::string database = Directory / "estate.db";
  const std::string random_root = R"(\\fs02\random)";
  const std::string long_root = R"(\\fs03\long)";
  std::mt19937 random(30);
  const std::string randomListing = RandomListing(random, 400);
  const std::string longName(280, 'n');
  const std::string longListing =
      Listing({Entry("short.TXT", "A", "4"), Entry(longName + ".txt", "A", "9"), Entry("none", "A", "1"),
               Entry("deep", "D", "0"), "", "\\deep", Entry(".", "D", "0"), Entry("..", "D", "0"),
               Entry("x.Txt", "A", "2"), Entry("old.dat", "A", "3", "Mon Jan  1 00:00:00 2018")});
  ASSERT_EQ(Inventory({"--sqlite", database, Root}, ReadFile(Fixtures + "/projects-denied.client")).End,
            Exited(1));
  const RunResult randomLoad =
      Inventory({"--sqlite", database, "--commit-flagged", random_root}, randomListing);
  ASSERT_NE(randomLoad.End, Exited(2)) << randomLoad.Err;
  ASSERT_EQ(Inventory({"--sqlite", database, long_root}, longListing).End, Exited(0));
  EXPECT_EQ(Tool({FindProgram("sqlite3"), "-batch", database, DirectoriesAgainstEntries}).Out, "");
  EXPECT_GT(std::stoi(Query(database, "SELECT count(*) FROM directories")), 20);
  EXPECT_EQ(Query(database, ViewsAgainstEntries),
            "space_by_top_directory|0|0\nempty_directories|0|0\ncold_directories|0|0\n");
  // The views over entries against the CSV of the same listing, as a reader of the CSV
  // would count it.
  const RunResult csv = Inventory({"--csv", long_root}, longListing);
  std::vector<std::vector<std::string>> rows = ReadCsv(csv.Out);
  ASSERT_FALSE(rows.empty());
  std::vector<std::pair<std::uint64_t, std::string>> files;
  std::map<std::string, std::pair<int, std::uint64_t>> extensions;
  std::vector<std::string> longPaths;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::string& path = rows[i][0];
    if (path.size() > 256) {
      longPaths.push_back(long_root + "|" + path + "|" + std::to_string(path.size()));
    }
    if (rows[i][1] != "file") {
      continue;
    }
    const std::uint64_t size = std::stoull(rows[i][2]);
    files.emplace_back(size, path);
    const std::string name = path.substr(path.rfind('\\') + 1);
    const std::size_t stop = name.rfind('.');
    std::string extension = stop == std::string::npos || stop == 0 ? "" : name.substr(stop + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    ++extensions[extension].first;
    extensions[extension].second += size;
  }
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  std::string largest;
  for (const auto& [size, path] : files) {
    largest += path + "|" + std::to_string(size) + "\n";
  }
  EXPECT_EQ(Query(database,
                  "SELECT path || '|' || size_bytes FROM largest_files WHERE share = '" + long_root + "'"),
            largest);
  std::vector<std::pair<std::uint64_t, std::string>> byBytes;
  for (const auto& [extension, counts] : extensions) {
    byBytes.emplace_back(counts.second, extension + "|" + std::to_string(counts.first) + "|" +
                                            std::to_string(counts.second) + "\n");
  }
  std::sort(byBytes.begin(), byBytes.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::string expectedExtensions;
  for (const auto& [bytes, text] : byBytes) {
    expectedExtensions += text;
  }
  EXPECT_EQ(Query(database,
                  "SELECT extension || '|' || files || '|' || bytes FROM space_by_extension WHERE share = '" +
                      long_root + "'"),
            expectedExtensions);
  std::string expectedLong;
  for (const std::string& line : longPaths) {
    expectedLong += line + "\n";
  }
  EXPECT_EQ(Query(database, "SELECT share || '|' || path || '|' || length FROM long_paths"), expectedLong);
  EXPECT_FALSE(expectedLong.empty());
  // The years of the files against their instants, read here; the undated last.
  const std::string years =
      Query(database,
            "SELECT coalesce(year, 'none') || '|' || files || '|' || bytes FROM age_by_year "
            "WHERE share = '" +
                long_root + "'");
  const std::string instants =
      Query(database, "SELECT coalesce(modified_utc, '') || '|' || size_bytes FROM entries WHERE share = '" +
                          long_root + "' AND kind = 'file'");
  std::map<std::string, std::pair<int, std::uint64_t>> byYear;
  std::istringstream lines(instants);
  for (std::string line; std::getline(lines, line);) {
    const std::string year = line.front() == '|' ? "~none" : line.substr(0, 4);
    ++byYear[year].first;
    byYear[year].second += std::stoull(line.substr(line.find('|') + 1));
  }
  std::string expectedYears;
  for (const auto& [year, counts] : byYear) {
    expectedYears += (year == "~none" ? "none" : year) + "|" + std::to_string(counts.first) + "|" +
                     std::to_string(counts.second) + "\n";
  }
  EXPECT_EQ(years, expectedYears);
  EXPECT_EQ(Query(database, "SELECT count(*) FROM largest_directories"),
            Query(database, "SELECT count(*) FROM directories"));
  // A file without an extension has the extension "", a directory none.
  EXPECT_EQ(Query(database, "SELECT kind || '|' || quote(extension) FROM entries WHERE path IN ('" +
                                long_root + "\\none', '" + long_root + "\\deep') ORDER BY path"),
            "directory|NULL\nfile|''\n");
}

// Each load that replaces a share's rows adds its row to listings; the growth of a share
// is one query; a load that keeps the rows adds none.
TEST_F(InventorySqlite, TwoLoadsOfAShareGiveItsGrowthInOneQuery) {
  const std::string database = Directory / "inventory.db";
  ASSERT_EQ(
      Inventory({"--sqlite", database, Root}, Listing({Entry("a", "A", "10"), Entry("b", "A", "20")})).End,
      Exited(0));
  ASSERT_EQ(Inventory({"--sqlite", database, R"(\\fs02\other)"}, Listing({Entry("o", "A", "1")})).End,
            Exited(0));
  ASSERT_EQ(Inventory({"--sqlite", database, Root},
                      Listing({Entry("a", "A", "10"), Entry("b", "A", "20"), Entry("c", "A", "35")}))
                .End,
            Exited(0));
  // Cut short: the rows stay, and no listing is added.
  ASSERT_EQ(Inventory({"--sqlite", database, Root}, Lines({Entry("a", "A", "1")})).End, Exited(1));
  EXPECT_EQ(
      Query(database,
            "SELECT share || '|' || files || '|' || bytes || '|' || coalesce(files_change, 'none') || '|' || "
            "coalesce(bytes_change, 'none') FROM share_growth"),
      "\\\\fs01\\projects|2|30|none|none\n\\\\fs01\\projects|3|65|1|35\n\\\\fs02\\other|1|1|none|none\n");
  EXPECT_EQ(
      Query(database,
            "SELECT zone || '|' || directories || '|' || unlisted_directories || '|' || flagged_lines || '|' "
            "|| "
            "complete || '|' || source || '|' || (version LIKE 'unclist-inventory (unclist) %') || '|' || "
            "(loaded_utc >= listed_utc) || '|' || length(loaded_utc) FROM listings ORDER BY id"),
      "UTC|0|0|0|1|standard input|1|1|20\nUTC|0|0|0|1|standard input|1|1|20\n"
      "UTC|0|0|0|1|standard input|1|1|20\n");
  // A listing read from a file: its name, and its modification time as the listed time.
  const std::string listing = Directory / "projects.client";
  WriteFile(listing, ReadFile(Fixtures + "/projects.client"));
  const timespec times[2] = {{0, UTIME_OMIT}, {1767225600, 0}};  // 2026-01-01T00:00:00Z
  ASSERT_EQ(::utimensat(AT_FDCWD, listing.c_str(), times, 0), 0);
  RunOptions fromFile;
  fromFile.InputKind = Input::File;
  fromFile.InputPath = listing;
  ASSERT_EQ(Inventory({"--sqlite", database, Root}, "", fromFile).End, Exited(0));
  EXPECT_EQ(Query(database, "SELECT source || '|' || listed_utc FROM listings ORDER BY id DESC LIMIT 1"),
            listing + "|2026-01-01T00:00:00Z\n");
  ::unlink(listing.c_str());
  // In a new database, two entries of one path: the second named and left out, as in one
  // that was there.
  const std::string fresh = Directory / "fresh.db";
  const RunResult twice =
      Inventory({"--sqlite", fresh, Root}, Listing({Entry("x", "A", "1"), Entry("x ", "A", "2")}));
  EXPECT_EQ(twice.End, Exited(1));
  EXPECT_NE(twice.Err.find("line 2: a second row of the path \\\\fs01\\projects\\x, left out of the table"),
            std::string::npos)
      << twice.Err;
  EXPECT_EQ(Query(fresh, "SELECT path || '|' || size_bytes FROM entries"), "\\\\fs01\\projects\\x|1\n");
  EXPECT_EQ(Query(fresh, "SELECT count(*) FROM listings"), "1\n");
  ExpectOneRowAPathAndNoOrphans(fresh, "a new database with a repeated path");
}

// A database of the layout before this one (no modified_utc, the kind's CHECK as an IN
// list, an index of the time that each load built again) is migrated in place by the first
// load, in one transaction: the column added, the CHECK rewritten, the extension "" of its
// files without one, the directories computed from its rows.
TEST_F(InventorySqlite, TheLayoutBeforeIsMigratedInPlace) {
  const std::string database = Directory / "inventory.db";
  const std::string before = R"sql(
CREATE TABLE entries (
  share TEXT NOT NULL,
  path TEXT NOT NULL,
  parent TEXT,
  name TEXT,
  extension TEXT,
  kind TEXT CHECK (kind IN ('file', 'directory', 'error')),
  size_bytes INTEGER,
  modified TEXT,
  attributes TEXT,
  error TEXT,
  fault TEXT,
  UNIQUE (share, path)
);
CREATE VIEW oldest_files AS
  SELECT share, path, size_bytes, modified FROM entries
  WHERE kind = 'file' AND modified IS NOT NULL
  ORDER BY modified, path;
CREATE INDEX entries_by_modified ON entries(modified);
INSERT INTO entries VALUES
  ('\\fs02\old', '\\fs02\old\x', '\\fs02\old', 'x', NULL, 'file', 5, '2020-01-01 00:00:00', 'A', NULL, NULL),
  ('\\fs02\old', '\\fs02\old\P', '\\fs02\old', 'P', NULL, 'directory', 0, '2020-01-01 00:00:00', 'D', NULL, NULL),
  ('\\fs02\old', '\\fs02\old\P\y.txt', '\\fs02\old\P', 'y.txt', 'txt', 'file', 7, NULL, 'A', NULL, NULL),
  ('\\fs02\old', '\\fs02\old\Q', '\\fs02\old', 'Q', NULL, 'error', NULL, NULL, NULL, 'NT_STATUS_ACCESS_DENIED', NULL);
)sql";
  ASSERT_EQ(Tool({FindProgram("sqlite3"), database}, before).End, Exited(0));
  const RunResult load = Inventory({"--sqlite", database, Root}, ReadFile(Fixtures + "/projects.client"));
  EXPECT_EQ(load.End, Exited(0)) << load.Err;
  EXPECT_NE(
      load.Err.find("is migrated to this layout: the column modified_utc added (NULL in the rows it held), "
                    "and 3 rows of the table directories computed from its rows (undated)"),
      std::string::npos)
      << load.Err;
  EXPECT_EQ(Query(database, "PRAGMA integrity_check"), "ok\n");
  EXPECT_EQ(
      Query(database, "SELECT group_concat(name) FROM pragma_table_info('entries')"),
      "share,path,parent,name,extension,kind,size_bytes,modified,attributes,error,fault,modified_utc\n");
  EXPECT_NE(Query(database, "SELECT sql FROM sqlite_schema WHERE name = 'entries'")
                .find("CHECK (kind = 'file' OR kind = 'directory' OR kind = 'error')"),
            std::string::npos);
  EXPECT_EQ(Query(database, "SELECT count(*) FROM sqlite_schema WHERE name = 'entries_by_modified'"), "0\n");
  EXPECT_EQ(Query(database, "SELECT quote(extension) FROM entries WHERE path = '\\\\fs02\\old\\x'"), "''\n");
  EXPECT_EQ(
      Query(database,
            "SELECT path || '|' || files || '|' || subtree_files || '|' || subtree_bytes || '|' || "
            "bytes_undated || '|' || unlisted FROM directories WHERE share = '\\\\fs02\\old' ORDER BY path"),
      "\\\\fs02\\old|1|2|12|12|0\n\\\\fs02\\old\\P|1|1|7|7|0\n\\\\fs02\\old\\Q|0|0|0|0|1\n");
  EXPECT_EQ(Query(database, "SELECT count(*) FROM directories WHERE share = '\\\\fs01\\projects'"), "6\n");
  // A row of the kind the CHECK refuses is refused still.
  EXPECT_NE(Tool({FindProgram("sqlite3"), database,
                  "INSERT INTO entries(share, path, kind) VALUES ('s', 's\\z', 'other')"})
                .Err.find("CHECK constraint failed"),
            std::string::npos);
  const RunResult next = Inventory({"--sqlite", database, Root}, ReadFile(Fixtures + "/projects.client"));
  EXPECT_EQ(next.End, Exited(0));
  EXPECT_EQ(next.Err, "");
}

// A reader polling every 0.1 s while a share of a million entries is loaded is never
// locked out, and sees the share's old rows or its new ones, never a mix.
TEST_F(InventorySqlite, AReaderDuringAMillionEntryLoadSeesTheOldRowsOrTheNew) {
  const std::string database = Directory / "inventory.db";
  const std::string listing = Directory / "listing";
  ASSERT_EQ(Inventory({"--sqlite", database, Root}, WideListing(10, 100)).End, Exited(0));  // 1010 rows
  WriteFile(listing, WideListing(5000, 199));  // 5000 + 5000 * 199 = 1000000 rows
  const std::string script = InventoryWords() + " --sqlite " + ShellWord(database) + " " + ShellWord(Root) +
                             " < " + ShellWord(listing) + " & load=$!\n" +
                             "while kill -0 $load 2> /dev/null; do\n"
                             "  " +
                             ShellWord(FindProgram("sqlite3")) + " -batch " + ShellWord(database) +
                             " 'SELECT count(*) FROM entries' 2>&1\n"
                             "  sleep 0.1\n"
                             "done\n"
                             "wait $load; echo \"status $?\"\n";
  const RunResult run = Tool({"/bin/sh", "-c", script});
  std::istringstream lines(run.Out);
  int reads = 0;
  int other = 0;
  std::string last;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("status ")) {
      last = line;
      continue;
    }
    ++reads;
    other += line == "1010" || line == "1000000" ? 0 : 1;
    EXPECT_TRUE(line == "1010" || line == "1000000") << line;
  }
  EXPECT_EQ(last, "status 0") << run.Err;
  EXPECT_EQ(other, 0);
  EXPECT_GE(reads, 3);
  EXPECT_EQ(Query(database, "SELECT count(*) FROM entries"), "1000000\n");
  ::unlink(listing.c_str());
}

// Four loads of four shares started at once into a database that is not there yet all
// succeed, each waiting for the others' commits (the first to start makes it), and the
// database holds all four.
TEST_F(InventorySqlite, FourLoadsOfFourSharesAtOnceAllSucceed) {
  const std::string database = Directory / "inventory.db";
  const std::string listing = Directory / "listing";
  WriteFile(listing, WideListing(500, 99));  // 50000 rows
  std::string script;
  for (int share = 1; share <= 4; ++share) {
    script += InventoryWords() + " --sqlite " + ShellWord(database) + " '\\\\fs0" + std::to_string(share) +
              "\\s' < " + ShellWord(listing) + " & load" + std::to_string(share) + "=$!\n";
  }
  for (int share = 1; share <= 4; ++share) {
    script += "wait $load" + std::to_string(share) + "; echo \"status $?\"\n";
  }
  const RunResult run = Tool({"/bin/sh", "-c", script});
  EXPECT_EQ(run.Out, "status 0\nstatus 0\nstatus 0\nstatus 0\n") << run.Err;
  EXPECT_EQ(Query(database, "SELECT share || '|' || count(*) FROM entries GROUP BY share ORDER BY share"),
            "\\\\fs01\\s|50000\n\\\\fs02\\s|50000\n\\\\fs03\\s|50000\n\\\\fs04\\s|50000\n");
  EXPECT_EQ(Query(database, "SELECT count(*) FROM listings"), "4\n");
  ::unlink(listing.c_str());
}

// A load waits for another writer's commit up to --busy-timeout, and then fails, the
// share's rows as they were.
TEST_F(InventorySqlite, ALoadWaitsForAnotherWritersCommitUpToTheBusyTimeout) {
  const std::string database = Directory / "inventory.db";
  ASSERT_EQ(Inventory({"--sqlite", database, Root}, Listing({Entry("a", "A", "1")})).End, Exited(0));
  const std::string listing = Directory / "listing";
  WriteFile(listing, Listing({Entry("b", "A", "2")}));
  const std::string sqlite3 = ShellWord(FindProgram("sqlite3"));
  const std::string load = InventoryWords() + " --sqlite " + ShellWord(database) + " " + ShellWord(Root) +
                           " < " + ShellWord(listing);
  // The loads begin once the other writer holds the lock (it makes the file held), not
  // after a guess of how long that takes. (The scratch directory's name is mkdtemp's:
  // nothing in it needs quoting inside the dot-command's quotes.)
  const std::string held = Directory / "held";
  const std::string script = sqlite3 + " " + ShellWord(database) + " 'BEGIN IMMEDIATE' '.shell touch " +
                             held + "' '.shell sleep 1.5' 'COMMIT' & holder=$!\nuntil [ -e " +
                             ShellWord(held) + " ]; do sleep 0.02; done\n" + load +
                             " --busy-timeout 100; echo \"short $?\"\n" + load +
                             " --busy-timeout 5000; echo \"long $?\"\nwait $holder\n";
  const RunResult run = Tool({"/bin/sh", "-c", script});
  EXPECT_EQ(run.Out, "short 2\nlong 0\n") << run.Err;
  EXPECT_NE(run.Err.find("database is locked; the database is as it was"), std::string::npos) << run.Err;
  EXPECT_EQ(TableRows(database, "path"), "\\\\fs01\\projects\\b\x1e");
  ::unlink(listing.c_str());
  for (const auto& [args, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--sqlite", database, "--busy-timeout", "soon", Root}, "--busy-timeout needs milliseconds"},
           {{"--sqlite", database, "--busy-timeout", "86400001", Root}, "--busy-timeout needs milliseconds"},
           {{"--csv", "--busy-timeout", "10", Root}, "--busy-timeout goes with --sqlite DB"}}) {
    const RunResult refused = Inventory(args, Listing({Entry("c", "A", "3")}));
    EXPECT_EQ(refused.End, Exited(2)) << message;
    EXPECT_NE(refused.Err.find(message), std::string::npos) << refused.Err;
  }
}

// Where WAL's shared memory cannot be made (its file name taken by a directory here, as
// on a file system that cannot map it), the load says so and keeps a rollback journal.
TEST_F(InventorySqlite, WhereWalCannotWorkTheDatabaseKeepsARollbackJournal) {
  const std::string database = Directory / "inventory.db";
  ASSERT_EQ(Inventory({"--sqlite", database, Root}, Listing({Entry("a", "A", "1")})).End, Exited(0));
  ASSERT_EQ(::mkdir((database + "-shm").c_str(), 0755), 0);
  const RunResult load = Inventory({"--sqlite", database, Root}, Listing({Entry("b", "A", "2")}));
  EXPECT_EQ(load.End, Exited(0)) << load.Err;
  EXPECT_NE(load.Err.find("WAL mode cannot work on this file system"), std::string::npos) << load.Err;
  EXPECT_NE(load.Err.find("so the database keeps a rollback journal"), std::string::npos) << load.Err;
  ::rmdir((database + "-shm").c_str());
  EXPECT_EQ(Query(database, "PRAGMA journal_mode"), "delete\n");
  EXPECT_EQ(TableRows(database, "path"), "\\\\fs01\\projects\\b\x1e");
}

// The items of an export of share root whose paths are put under root instead.
std::map<std::string, NcduItem> Moved(const std::map<std::string, NcduItem>& items, const std::string& share,
                                      const std::string& root) {
  std::map<std::string, NcduItem> moved;
  for (const auto& [path, item] : items) {
    moved[root + path.substr(share.size())] = item;
  }
  return moved;
}

// Loads three shares of two servers, the server's name in two cases: share root and input.
std::vector<std::pair<std::string, std::string>> LoadEstate(const std::string& database) {
  std::mt19937 random(31);
  const std::vector<std::pair<std::string, std::string>> shares = {
      {R"(\\fs01\projects)", ReadFile(Fixtures + "/projects.client")},
      {R"(\\FS01\archive)", RandomListing(random, 150)},
      {R"(\\fs02\home)", ReadFile(Fixtures + "/projects-denied.client")},
  };
  for (const auto& [share, input] : shares) {
    const RunResult load = Inventory({"--sqlite", database, "--commit-flagged", share}, input);
    EXPECT_NE(load.End, Exited(2)) << share << load.Err;
  }
  return shares;
}

TEST_F(InventorySqlite, AnExportFromTheDatabaseIsTheListingsForAShareAndNestsServersAndShares) {
  const std::string database = Directory / "estate.db";
  const auto shares = LoadEstate(database);
  Scratch scratch;
  std::map<std::string, NcduItem> server;  // \\fs01's, named as its first share names it
  std::map<std::string, NcduItem> estate;
  server[R"(\\FS01)"].Directory = true;
  estate[R"(\\)"].Directory = true;
  estate[R"(\\\FS01)"].Directory = true;
  estate[R"(\\\fs02)"].Directory = true;
  for (const auto& [share, input] : shares) {
    const auto listed = ReadNcdu(Inventory({"--ncdu", share}, input).Out);
    // A share's export, its root given in any case, is the listing's.
    for (const std::string& given : {share, std::string(R"(\\fS)") + share.substr(4)}) {
      const RunResult exported = Inventory({"--ncdu", "--from", database, given}, "");
      EXPECT_EQ(exported.End, Exited(0)) << given << exported.Err;
      ExpectSameTree(ReadNcdu(exported.Out), listed, given);
      ExpectSameTree(ReadNcdu(NcduReexport(scratch, exported.Out)), listed, given + " re-exported by ncdu");
    }
    const std::string name = share.substr(share.find('\\', 2));
    const auto moved =
        Moved(listed, share, (share.find("fs02") != std::string::npos ? R"(\\\fs02)" : R"(\\\FS01)") + name);
    estate.insert(moved.begin(), moved.end());
    if (share.find("fs02") == std::string::npos) {
      const auto under = Moved(listed, share, R"(\\FS01)" + name);
      server.insert(under.begin(), under.end());
    }
  }
  for (const auto& [given, expected] : std::vector<std::pair<std::string, std::map<std::string, NcduItem>>>{
           {R"(\\fs01)", server}, {R"(\\FS01)", server}, {"", estate}}) {
    std::vector<std::string> args = {"--ncdu", "--from", database};
    if (!given.empty()) {
      args.push_back(given);
    }
    const RunResult exported = Inventory(args, "");
    EXPECT_EQ(exported.End, Exited(0)) << given << exported.Err;
    ExpectSameTree(ReadNcdu(exported.Out), expected, "the export of " + given);
    ExpectSameTree(ReadNcdu(NcduReexport(scratch, exported.Out)), expected, given + " re-exported by ncdu");
    // Servers, then shares, in the order of their names.
    if (given.empty()) {
      EXPECT_LT(exported.Out.find(R"({"name":"FS01"})"), exported.Out.find(R"({"name":"fs02"})"));
    }
  }
}

TEST_F(InventorySqlite, AnExportsPrefixIsComparedAsShareRootsAreNeverAsSqlOrALikePattern) {
  const std::string database = Directory / "estate.db";
  LoadEstate(database);
  const std::string before = AllRows(database);
  for (const std::string prefix : {R"(\\fs0_)", R"(\\fs%)", R"(\\fs01\proj%)", R"(\\fs01\projects_)",
                                   R"(\\x'; DROP TABLE entries; --)", R"(\\fs01\x' OR '1'='1)"}) {
    const RunResult run = Inventory({"--ncdu", "--from", database, prefix}, "");
    EXPECT_EQ(run.End, Exited(2)) << prefix;
    EXPECT_EQ(run.Out, "") << prefix;
    EXPECT_NE(
        run.Err.find("unclist-inventory: no share of " + prefix + " in " + database + ": nothing to export"),
        std::string::npos)
        << run.Err;
  }
  EXPECT_EQ(AllRows(database), before);
  // What is neither a share root nor a server, and --from without --ncdu, are usage errors.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--ncdu", "--from", database, R"(\\)"},
                                             {"--ncdu", "--from", database, R"(\\fs01\projects\Archive)"},
                                             {"--ncdu", "--from", database, "fs01"},
                                             {"--ncdu", "--from", database, R"(\\fs01)", R"(\\fs02)"},
                                             {"--csv", "--from", database},
                                             {"--from", database},
                                             {"--ncdu", "--from", ""}}) {
    const RunResult run = Inventory(args, "");
    EXPECT_EQ(run.End, Exited(2)) << args.back();
    EXPECT_EQ(run.Out, "") << args.back();
    EXPECT_NE(run.Err.find("Try 'unclist-inventory --help'"), std::string::npos) << run.Err;
  }
  // An export from a database reads no standard input: a closed one is no matter to it.
  RunOptions closed;
  closed.InputKind = Input::Closed;
  const RunResult noInput = Inventory({"--ncdu", "--from", database, R"(\\fs02)"}, "", closed);
  EXPECT_EQ(noInput.End, Exited(0)) << noInput.Err;
  EXPECT_EQ(noInput.Out.rfind("[1,2,", 0), 0U);
  EXPECT_EQ(Inventory({"--ncdu", R"(\\fs02\home)"}, "", closed).End, Exited(2));
  // A database that is not there is named, and not made.
  const RunResult missing = Inventory({"--ncdu", "--from", Directory / "none.db"}, "");
  EXPECT_EQ(missing.End, Exited(2));
  EXPECT_NE(missing.Err.find(Directory / "none.db" + ": cannot open the database"), std::string::npos)
      << missing.Err;
  EXPECT_EQ(Directory.Names(), std::vector<std::string>{"estate.db"});
}

TEST_F(InventorySqlite, AnExportsMtimeIsModifiedUtcOrModifiedReadInTheZoneOfTz) {
  // Tables made by sqlite3 itself: one without modified_utc, as an earlier version made
  // them, and one with it, whose instant then counts and not the zone.
  const std::string columns =
      "share TEXT, path TEXT, parent TEXT, name TEXT, extension TEXT, kind TEXT, size_bytes INTEGER, "
      "modified TEXT, attributes TEXT, error TEXT, fault TEXT";
  const std::string rows =
      R"(('\\s\d', '\\s\d\twice', '\\s\d', 'twice', '', 'file', 1, '2026-10-25 02:30:00', 'A', NULL, NULL),)"
      R"(('\\s\d', '\\s\d\gap', '\\s\d', 'gap', '', 'file', 2, '2026-03-29 02:30:00', 'A', NULL, NULL),)"
      R"(('\\s\d', '\\s\d\old', '\\s\d', 'old', '', 'file', 3, '1969-12-31 23:59:59', 'A', NULL, NULL),)"
      R"(('\\s\d', '\\s\d\none', '\\s\d', 'none', '', 'file', 4, NULL, 'A', NULL, NULL))";
  const std::string earlier = Directory / "earlier.db";
  const RunResult made =
      Tool({FindProgram("sqlite3"), "-batch", earlier},
           "CREATE TABLE entries(" + columns + ");\nINSERT INTO entries VALUES " + rows + ";\n");
  ASSERT_EQ(made.End, Exited(0)) << made.Err;
  const RunResult exported = Inventory({"--ncdu", "--from", earlier, "--tz", "Europe/Berlin"}, "");
  ASSERT_EQ(exported.End, Exited(0)) << exported.Err;
  auto items = ReadNcdu(exported.Out);
  EXPECT_EQ(items[R"(\\\s\d\twice)"].Mtime, 1792888200);  // 00:30Z, the earlier of the two
  EXPECT_EQ(items[R"(\\\s\d\gap)"].Mtime, 1774747800);    // 01:30Z, the offset before the gap
  EXPECT_EQ(items[R"(\\\s\d\old)"].Mtime, -1);            // 22:59:59Z in 1969: none
  EXPECT_EQ(items[R"(\\\s\d\none)"].Mtime, -1);

  const std::string later = Directory / "later.db";
  const RunResult madeLater =
      Tool({FindProgram("sqlite3"), "-batch", later},
           "CREATE TABLE entries(" + columns +
               ", modified_utc TEXT);\n"
               R"(INSERT INTO entries VALUES ('\\s\d', '\\s\d\twice', '\\s\d', 'twice', '', 'file', 1, )"
               "'2026-10-25 02:30:00', 'A', NULL, NULL, '2026-10-25T01:30:00Z'),\n"
               R"(('\\s\d', '\\s\d\moved', '\\s\d', 'moved', '', 'file', 1, )"
               "'2026-10-25 02:30:00', 'A', NULL, NULL, NULL);\n");
  ASSERT_EQ(madeLater.End, Exited(0)) << madeLater.Err;
  items = ReadNcdu(Inventory({"--ncdu", "--from", later, "--tz", "Europe/Berlin"}, "").Out);
  EXPECT_EQ(items[R"(\\\s\d\twice)"].Mtime, 1792891800);  // 01:30Z, as the row says
  // A row without one, as the rows of an earlier table are once migrated: its modified
  // read in the zone.
  EXPECT_EQ(items[R"(\\\s\d\moved)"].Mtime, 1792888200);
}

}  // namespace
}  // namespace unclist::testing
