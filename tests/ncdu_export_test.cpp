// unclist-inventory --ncdu seen from outside, on the names and sizes that an export must
// carry so that ncdu reads it whole: each case an input, the status and message it gives,
// and the items that the real ncdu must show (read back by `ncdu -e -f EXPORT -o -`, with
// nothing said on standard error) and those it must not.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inventory_checks.h"
#include "run_filter.h"

namespace unclist::testing {
namespace {

using harness::NcduItem;
using harness::NcduRead;
using harness::ReadNcduExport;

constexpr std::string_view Root = R"(\\fs01\projects)";
constexpr std::string_view Summary = "\t\t264212084 blocks of size 1024. 80964524 blocks available";

std::string Entry(const std::string& name, const std::string& attributes, const std::string& size) {
  std::string line = "  " + name;
  line.append(name.size() < 35 ? 35 - name.size() : 1, ' ');
  line += " " + attributes + " ";
  line.append(size.size() < 8 ? 8 - size.size() : 0, ' ');
  return line + size + "  Tue Dec 22 16:14:19 2026";
}

// The lines, each ended by CR LF, and the client's closing summary line.
std::string Listing(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\r\n";
  }
  return text + "\r\n" + std::string(Summary) + "\r\n";
}

RunResult Inventory(const std::vector<std::string>& args, const std::string& input) {
  std::vector<std::string> argv = {"/usr/bin/env", "TZ=UTC"};
  for (const std::string& word : ProgramCommand("unclist-inventory")) {
    argv.push_back(word);
  }
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions options;
  options.InputBytes = input;
  options.ExpectEmptyStderr = false;
  return RunCommand(argv, options);
}

// What ncdu read of an export: imported and exported again. ncdu ends with status 0 even
// when it stopped reading at a fault; it says so on standard error.
NcduRead ReadByNcdu(const ScratchDirectory& scratch, const std::string& exported) {
  const std::string path = scratch.Write("export.json", exported);
  RunOptions options;
  options.ExpectEmptyStderr = false;
  const RunResult run = RunCommand({FindProgram("ncdu"), "-0", "-e", "-f", path, "-o", "-"}, options);
  EXPECT_EQ(run.End, Exited(0));
  EXPECT_EQ(run.Err, "") << "ncdu did not read the export whole";
  NcduRead read = ReadNcduExport(run.Out, false);
  EXPECT_EQ(read.Fault, "") << "in ncdu's own export";
  return read;
}

struct Shown {
  std::string Path;  // below the root: "\" and each name
  std::uint64_t Size = 0;
  bool Directory = false;
};

struct ExportCase {
  std::string What;
  std::string Input;
  std::optional<int> Status;  // none where it is the listing check's alone
  std::vector<std::string> Messages;
  std::vector<Shown> Items;           // ncdu shows these
  std::vector<std::string> NotShown;  // and not these
  std::size_t Count = 0;              // the items in all, the root among them
};

std::vector<ExportCase> Cases() {
  const std::string longest(harness::NcduNameLimit, 'n');
  const std::string tooLong(harness::NcduNameLimit + 1, 'n');
  // A name of control bytes as long as ncdu takes: escaped, it is longer than the
  // command's output block of 64 KiB.
  std::string controls;
  for (std::size_t i = 0; controls.size() < harness::NcduNameLimit; ++i) {
    controls += static_cast<char>(i % 2 == 0 ? 0x01 : 0x7F);
  }
  std::string everyControl;
  for (int c = 1; c < 0x20; ++c) {
    if (c != '\r' && c != '\n') {
      everyControl += static_cast<char>(c);
    }
  }
  everyControl += "\x7f";
  return {
      {"DEL and every control byte a line can hold, in names",
       Listing({Entry("del\x7f", "A", "1"), Entry(everyControl, "A", "2"), Entry("tab\tin", "D", "0")}),
       0,
       {},
       {{"\\del\x7f", 1}, {"\\" + everyControl, 2}, {"\\tab\tin", 0, true}},
       {},
       4},
      {"bytes of no encoding and UTF-8, as listed",
       Listing({Entry("\xff\xfe bytes", "A", "3"), Entry("r\xc3\xa9sum\xc3\xa9", "A", "4"),
                Entry("\xed\xa0\x80 surrogate", "A", "5")}),
       0,
       {},
       {{"\\\xff\xfe bytes", 3}, {"\\r\xc3\xa9sum\xc3\xa9", 4}, {"\\\xed\xa0\x80 surrogate", 5}},
       {},
       4},
      {"a line with no name before its attribute word",
       Listing({Entry("before", "A", "1"), std::string(37, ' ') + "D        0  Tue Dec 22 16:14:19 2026",
                std::string(37, ' ') + "A       12  Tue Dec 22 16:14:19 2026", Entry("after", "A", "2")}),
       1,
       {"line 2: an entry with no name, left out of the export", "line 3: an entry with no name"},
       {{"\\before", 1}, {"\\after", 2}},
       {},
       3},
      {"the longest name ncdu reads, and one byte longer",
       Listing({Entry(longest, "A", "1"), Entry(tooLong, "A", "2"), Entry("after", "A", "3")}),
       1,
       {"line 2: a name of 32767 bytes, longer than ncdu reads (32766), left out of the export"},
       {{"\\" + longest, 1}, {"\\after", 3}},
       {"\\" + tooLong},
       3},
      {"the longest name of control bytes, escaped past the output block",
       Listing({Entry(controls, "A", "6")}),
       0,
       {},
       {{"\\" + controls, 6}},
       {},
       2},
      {"a directory of a name too long, with a header and entries",
       Listing({Entry(tooLong, "D", "0"), Entry("kept", "A", "1"), "", "\\" + tooLong, Entry(".", "D", "0"),
                Entry("inside", "A", "2"), "", "\\" + tooLong + "\\deeper", Entry("deep", "A", "3"), "",
                "\\other", Entry("in other", "A", "4")}),
       1,
       {"line 1: a name of 32767 bytes",
        "line 4: the directory header names a directory of a name longer than "
        "ncdu reads (32766): its entries are left out of the export"},
       {{"\\kept", 1}, {"\\other", 0, true}, {"\\other\\in other", 4}},
       {"\\" + tooLong, "\\" + tooLong + "\\inside"},
       4},
      {"directory headers with an empty part",
       Listing({Entry("a", "D", "0"), "", "\\a\\\\b", Entry("lost", "A", "1"), "", "\\a\\",
                Entry("lost too", "A", "2"), "", "\\a", Entry("found", "A", "3")}),
       1,
       {"line 3: the directory header names a directory with no name", "line 6: the directory header"},
       {{"\\a", 0, true}, {"\\a\\found", 3}},
       {"\\a\\\\b\\lost", "\\a\\\\lost too"},
       3},
      {"a directory not listed, of a name too long",
       Listing({Entry("x", "A", "1"), "NT_STATUS_ACCESS_DENIED listing \\" + tooLong + "\\*"}),
       1,
       {"line 2: a directory the client could not list, of a name longer than ncdu reads (32766), left "
        "out of the export"},
       {{"\\x", 1}},
       {"\\" + tooLong},
       2},
      {"sizes at and past 2^63 - 1 bytes",
       Listing({Entry("largest", "A", "9223372036854775807"), Entry("past", "A", "9223372036854775808"),
                Entry("far past", "A", "99999999999999999999"),
                Entry("zeros", "A", "00000000000000000000042")}),
       1,
       {"line 2: a size of more than 2^63 - 1 bytes", "line 3: a size of more than 2^63 - 1 bytes"},
       {{"\\largest", 9223372036854775807ULL}, {"\\past", 0}, {"\\far past", 0}, {"\\zeros", 42}},
       {},
       5},
      // unclist passes over a name that begins with ". " or ".. " by its contract; the
      // inventory keeps such a file. The status is the listing check's.
      {"files whose names begin with a dot and a space",
       Listing({Entry(".", "D", "0"), Entry("..", "D", "0"), Entry(". dot space", "A", "7"),
                Entry(".. dotdotspace", "A", "8"), Entry(". dir", "D", "0"), "", "\\. dir",
                Entry(".", "D", "0"), Entry("..", "D", "0"), Entry(".. in", "A", "9")}),
       std::nullopt,
       {},
       {{"\\. dot space", 7}, {"\\.. dotdotspace", 8}, {"\\. dir", 0, true}, {"\\. dir\\.. in", 9}},
       {"\\.", "\\.."},
       5},
  };
}

// The status, the messages and what ncdu shows of one case's export.
void ExpectExport(const ScratchDirectory& scratch, const ExportCase& test) {
  const RunResult run = Inventory({"--ncdu", std::string(Root)}, test.Input);
  if (test.Status) {
    EXPECT_EQ(run.End, Exited(*test.Status)) << test.What << "\n" << run.Err.substr(0, 2000);
  }
  for (const std::string& message : test.Messages) {
    EXPECT_NE(run.Err.find("unclist-inventory: " + message), std::string::npos)
        << test.What << ": no message \"" << message << "\" in\n"
        << run.Err.substr(0, 2000);
  }
  EXPECT_EQ(ReadNcduExport(run.Out, false).Fault, "") << test.What;
  const NcduRead read = ReadByNcdu(scratch, run.Out);
  EXPECT_EQ(read.Count, test.Count) << test.What;
  for (const Shown& item : test.Items) {
    const auto found = read.Items.find(std::string(Root) + item.Path);
    if (found == read.Items.end()) {
      ADD_FAILURE() << test.What << ": ncdu does not show " << item.Path.substr(0, 80);
      continue;
    }
    EXPECT_EQ(found->second.Size, item.Size) << test.What << ": " << item.Path.substr(0, 80);
    EXPECT_EQ(found->second.Directory, item.Directory) << test.What << ": " << item.Path.substr(0, 80);
  }
  for (const std::string& path : test.NotShown) {
    EXPECT_FALSE(read.Items.contains(std::string(Root) + path))
        << test.What << ": ncdu shows " << path.substr(0, 80);
  }
}

TEST(NcduExport, NcduReadsEveryExportWhole) {
  if (FindProgram("ncdu").empty()) {
    GTEST_SKIP() << "ncdu is not installed (Debian: apt-get install ncdu)";
  }
  const ScratchDirectory scratch;
  for (const ExportCase& test : Cases()) {
    ExpectExport(scratch, test);
  }
}

// A share root that ncdu could not name is refused before anything is written.
TEST(NcduExport, AShareRootLongerThanNcduReadsIsRefused) {
  const std::string root = "\\\\srv\\" + std::string(harness::NcduNameLimit, 's');
  const RunResult given = Inventory({"--ncdu", root}, Listing({Entry("a", "A", "1")}));
  EXPECT_EQ(given.End, Exited(2));
  EXPECT_EQ(given.Out, "");
  EXPECT_NE(given.Err.find("longer than ncdu reads (32766 bytes)"), std::string::npos)
      << given.Err.substr(0, 500);
  const RunResult read = Inventory({"--ncdu"}, Listing({root, Entry("a", "A", "1")}));
  EXPECT_EQ(read.End, Exited(2));
  EXPECT_EQ(read.Out, "");
  EXPECT_NE(read.Err.find("longer than ncdu reads (32766 bytes)"), std::string::npos)
      << read.Err.substr(0, 500);
}

}  // namespace
}  // namespace unclist::testing
