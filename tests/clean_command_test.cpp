// unclist-clean seen from outside: a share client's output in, a listing for unclist out,
// the lines it names on standard error, and its exit status, through real pipes and files.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_filter.h"

namespace unclist::testing {
namespace {

// The build passes the fixture directory in as UNCLIST_FIXTURES, a string. ReadFixture puts the
// slash before the file name itself.
const std::string Fixtures = UNCLIST_FIXTURES;
const std::string Share = "\\\\fs01\\projects";
// Summary and Denied carry no line end, so they can serve both as a whole line to compare with and
// as the last, unended line of an input. Without drops fixture lines by exact equality with them,
// so their text must stay byte for byte that of the captures.
const std::string Summary = "\t\t264212084 blocks of size 1024. 80964524 blocks available";
const std::string Denied = "NT_STATUS_ACCESS_DENIED listing \\Private\\*";

// A file that cannot be opened is recorded as a failure naming it, and the test goes on with an
// empty string. EXPECT is used because the fatal ASSERT forms return without a value, which a
// function returning a string cannot do. The binary mode keeps the bytes as they lie on disk,
// which matters since line ends are what several tests are about.
std::string ReadFixture(const std::string& name) {
  std::ifstream stream(Fixtures + "/" + name, std::ios::binary);
  EXPECT_TRUE(stream.good()) << name;
  std::ostringstream bytes;
  bytes << stream.rdbuf();
  return bytes.str();
}

// Runs unclist-clean once with the given arguments and input. The input and the standard error
// setting of the options are overwritten here, so a caller sets only the other fields, such as
// Steps, InputKind or OutputKind.
RunResult Clean(const std::vector<std::string>& arguments, const std::string& input,
                RunOptions options = {}) {
  std::vector<std::string> command = ProgramCommand("unclist-clean");
  command.insert(command.end(), arguments.begin(), arguments.end());
  options.InputBytes = input;
  // Most of these runs are meant to write messages, which the tests compare themselves.
  options.ExpectEmptyStderr = false;
  return RunCommand(command, options);
}

// text with its LF line ends in the form given: "\n", "\r\n" or "\r".
std::string InForm(const std::string& text, const std::string& end) {
  std::string result;
  for (const char c : text) {
    if (c == '\n') {
      result += end;
    } else {
      result += c;
    }
  }
  return result;
}

// The lines of text (LF-ended) but those equal to one of dropped.
std::string Without(const std::string& text, const std::vector<std::string>& dropped) {
  std::string result;
  std::istringstream lines(text);
  // getline takes the LF off and each kept line gets one back, so a last line without a line end
  // comes out with one.
  for (std::string line; std::getline(lines, line);) {
    bool drop = false;
    for (const std::string& gone : dropped) {
      drop = drop || line == gone;
    }
    if (!drop) {
      result += line + "\n";
    }
  }
  return result;
}

// Lays out an entry as the client does: two spaces and the name padded to 38 bytes, the attribute,
// a space, the size right-aligned in 8 bytes, then 26 bytes of date. Entry("a.txt", "A", "1") is
// thus 38 + 1 + 1 + 8 + 26 = 74 bytes long.
std::string Entry(const std::string& name, const std::string& attribute, const std::string& size) {
  std::string line = "  " + name;
  // A name too long for the column still gets one space after it. Without that space its end would
  // run into the attribute word, and the line would no longer be a valid entry.
  line.resize(std::max<std::size_t>(line.size() + 1, 38), ' ');
  std::string sized = size;
  // The difference is unsigned: for a size of more than 8 digits it would wrap to a huge count, so
  // such a size is left as it is.
  if (sized.size() < 8) {
    sized.insert(0, 8 - sized.size(), ' ');
  }
  return line + attribute + " " + sized + "  Tue Dec 22 16:14:19 2026";
}

// The tally in its singular form, written even when the one flagged line was already named.
// FlaggedLinesAreNamedTenThenCounted holds the plural form.
const char* const OneFlagged =
    "unclist-clean: 1 line in all is not in the layout of a listing: its record may be wrong or missing\n";
// Expected when the summary is missing and no directory was refused, and also after Unended, even
// where the listing has gaps.
const char* const CutShort = "unclist-clean: no closing summary line: the listing may be cut short\n";
// Takes the place of CutShort when error lines were seen and the last line is whole.
const char* const Unconfirmed =
    "unclist-clean: no closing summary line: the end of a listing with gaps cannot be confirmed by a summary "
    "line\n";
const char* const Unended =
    "unclist-clean: the last line has no line end: the listing was cut inside a line\n";
// Stands alone: an input that is empty, or holds empty lines only, does not get CutShort as well.
const char* const NothingListed = "unclist-clean: nothing was listed: the client's output is empty\n";

// Two captures, three line end forms, each with and without its last line end: twelve runs.
// Standard output must be the same LF-ended text in all six runs of a capture, so only the
// messages and the status may depend on how the input ends.
TEST(Clean, CapturesInEveryLineEndFormLoseTheClientsLinesOnly) {
  for (const std::string capture : {"projects", "projects-denied"}) {
    const std::string client = ReadFixture(capture + ".client");
    // The capture holds no share header of its own: the first line comes from the root given as
    // argument.
    const std::string expected = Share + "\n" + Without(client, {Summary, Denied});
    // The summary line is whole without its line end; the last line of a listing with gaps
    // is not.
    const bool denied = capture == "projects-denied";
    const std::string named =
        denied ? "unclist-clean: the client could not list a directory: " + Denied + "\n" : "";
    for (const std::string end : {"\n", "\r\n", "\r"}) {
      for (const bool ended : {true, false}) {
        std::string input = InForm(client, end);
        if (!ended) {
          // Takes off one whole line end, two bytes for CR LF. Taking one byte there would leave a
          // lone CR, which still ends the line. The fixture has to end with a line end for this to
          // hold.
          input.resize(input.size() - end.size());
        }
        const RunResult result = Clean({Share}, input);
        SCOPED_TRACE(capture + (ended ? ", ended" : ", unended") + ", form " + std::to_string(end.size()));
        EXPECT_EQ(result.End, Exited(denied ? 1 : 0));
        EXPECT_EQ(result.Out, expected);
        // The refused directory is named when its line is met, so it comes before the messages
        // about the end of the input. Denied and ended expects named + Unconfirmed; denied and
        // unended expects named + Unended + CutShort.
        EXPECT_EQ(result.Err, !denied ? "" : ended ? named + Unconfirmed : named + Unended + CutShort);
      }
    }
  }
}

// One line between two entry lines after the share root: what becomes of it. Flagged
// lines pass too and are named as line 2.
struct LineCase {
  const char* What;
  // A std::string rather than a literal, because some lines are built at run time and are
  // megabytes long.
  std::string Line;
  const char* Verdict;  // "drop", "pass", or the reason it is named with
};

// For a line without the two-space indent that does not end like an entry either. One space of
// indent is not enough, and neither is a near miss of the summary or error line form.
constexpr const char* Client = "neither a header nor an indented entry line: a message of the client?";
// The ending decides between this reason and Client: a name with a line end inside splits into two
// lines, and the second still carries attribute, size and date.
constexpr const char* Cut =
    "not indented, but ends like an entry line: the rest of a name that holds a line end?";
// The 26 bytes are two spaces and the 24 of the date, so one byte too many anywhere in or after
// the date shifts it out of place. Days below 10 are padded with a space, not a zero, and second
// 60 passes where 61 does not.
constexpr const char* Date = "no date of the form \"Www Mmm dd hh:mm:ss yyyy\" in its last 26 bytes";
// This reason and the three after it follow an entry line backwards from its date. Only the first
// check that fails is named: "README          6" takes README for the attribute word and so lacks
// a name, while "readme.txt        6" fails earlier, at the dot in that word.
constexpr const char* Size = "no size digits before the date";
constexpr const char* Space = "no space before the size digits";
constexpr const char* Name = "no name before the attribute word";
constexpr const char* Attribute = "no attribute word of letters only before the size";
const std::string Dated = "  Tue Dec 22 16:14:19 2026";
// 2 << 20 is 2,097,152 bytes, so a line holding it cannot arrive in a few small reads.
const std::string Long(2 << 20, 'x');

// The cases come in the order dropped, passed, flagged, and many stand in pairs on either side of
// a rule. A message of up to 28 bytes passes unflagged ("a line of twenty-eight bytes" is exactly
// 28), yet a 22-byte error line is still recognised and dropped. An indent of two spaces makes a
// line an entry even when its name reads like an error or summary line.
std::vector<LineCase> LineCases() {
  return {
      {"the summary line", "\t\t1 blocks of size 512. 0 blocks available", "drop"},
      {"an error line for the share's root", "NT_STATUS_OBJECT_NAME_NOT_FOUND listing \\*", "drop"},
      {"an error line, spaces in its pattern", "NT_STATUS_IO_TIMEOUT listing \\a b\\c\\*", "drop"},
      {"an error line of 28 bytes or fewer", "NT_STATUS_X listing \\a", "drop"},
      {"an error line longer than any buffer", "NT_STATUS_ACCESS_DENIED listing \\" + Long, "drop"},
      {"a summary longer than any buffer",
       "\t\t" + std::string(2 << 20, '1') + " blocks of size 512. 0 blocks available", "drop"},
      {"an entry named like an error line", "  NT_STATUS_x listing y  N  5" + Dated, "pass"},
      {"a summary's entry", "  \t\t1 blocks of size 512. 0 blocks available  N  5" + Dated, "pass"},
      {"a directory header named like an error line", "\\NT_STATUS_ACCESS_DENIED listing \\Private\\*",
       "pass"},
      {"an empty line", "", "pass"},
      {"bytes of no encoding, 28 bytes or fewer", "\xff\xfe non-UTF-8 bytes \x01\x7f", "pass"},
      {"a line of 28 bytes", "a line of twenty-eight bytes", "pass"},
      {"a dot entry", "  .  not a dot directory, 28 bytes and more", "pass"},
      {"a two-dot entry", "  ..  also passed over by unclist, whatever follows", "pass"},
      {"a dot entry longer than any buffer", "  . " + Long, "pass"},
      {"the shortest fields", "  x   A 0  Mon Jan  1 00:00:00 1970", "pass"},
      {"UTF-8, a leap second", "  \xc3\xa9t\xc3\xa9  N  1  Sun Feb 29 23:59:60 2032", "pass"},
      {"a name that begins with spaces, a lower-case attribute",
       "     lead spaces  hA  12  Sat Oct 31 09:05:07 2026", "pass"},
      {"a long attribute word, leading zeros", "  x  AHSRDNrashdnZz 00012  Fri Aug  9 10:00:00 2024", "pass"},
      {"a size that runs into the padding", "  backup.img                          N 6442450944" + Dated,
       "pass"},
      {"a long name, a long size", "  " + Long + " N " + std::string(5000, '9') + Dated, "pass"},
      {"a long gap before the attribute word", "  x" + std::string(3 << 20, ' ') + "N 1" + Dated, "pass"},
      {"a summary with three tabs", "\t\t\t1 blocks of size 512. 0 blocks available", Client},
      {"a space after the summary", "\t\t1 blocks of size 512. 0 blocks available ", Client},
      {"an indented summary", "  \t\t1 blocks of size 512. 0 blocks available", Date},
      {"an error pattern without its backslash", "NT_STATUS_ACCESS_DENIED listing Private", Client},
      {"a status word in lower case", "nt_status_access_denied listing \\Private\\*", Client},
      {"a status word of the prefix alone", "NT_STATUS_ listing \\Private\\*", Client},
      {"an error line indented by one space", " NT_STATUS_ACCESS_DENIED listing \\Private\\*", Client},
      {"an entry indented by one space", " x  N  5" + Dated, Cut},
      {"the rest of a name cut by a line end", "break.txt                     N        5" + Dated, Cut},
      {"the rest of a name whose end fills the indent", "x N 5" + Dated, Cut},
      {"a localized date", "  readme.txt   N   6  Di 22 Dez 2026 16:14:19 CET", Date},
      {"a date one byte too wide", "  readme.txt   N   6  Tue Dec 22 16:14:19  2026", Date},
      {"a day padded with a zero", "  readme.txt   N   6  Tue Dec 02 16:14:19 2026", Date},
      {"hour 24", "  readme.txt   N   6  Tue Dec 22 24:14:19 2026", Date},
      {"second 61", "  readme.txt   N   6  Tue Dec 22 16:14:61 2026", Date},
      {"lower-case names of day and month", "  readme.txt   N   6  tue dec 22 16:14:19 2026", Date},
      {"a space after the date", "  readme.txt   N   6  Tue Dec 22 16:14:19 2026 ", Date},
      {"no size", "  readme.txt   N" + Dated, Size},
      {"a letter after the size", "  readme.txt   N  6x" + Dated, Size},
      {"the size against the attribute word", "  readme.txt   N6" + Dated, Space},
      {"a size alone, no space before it", "  " + std::string(20, '6') + Dated, Space},
      {"a plain file of an old dialect, its name letters only", "  README          6" + Dated, Name},
      {"a name of spaces only", "           N  6" + Dated, Name},
      {"a plain file of an old dialect", "  readme.txt        6" + Dated, Attribute},
      {"a digit in the attribute word", "  readme.txt   N2   6" + Dated, Attribute},
      {"a tab before the attribute word", "  readme.txt   \tN   6" + Dated, Attribute},
      {"a size alone", "     6" + Dated, Attribute},
  };
}

// The line under test stands between two good entries, so the comparison also shows that neither
// neighbour is lost or changed. The closing Summary keeps messages about a cut listing out of the
// expected text.
TEST(Clean, EachKindOfLineIsKeptDroppedOrNamed) {
  const std::string before = Entry("before.txt", "N", "1");
  const std::string after = Entry("after.txt", "N", "2");
  for (const LineCase& line : LineCases()) {
    SCOPED_TRACE(line.What);
    // Copied into a std::string so that the comparisons below are of text, not of pointers.
    const std::string verdict = line.Verdict;
    const RunResult result = Clean({Share}, before + "\n" + line.Line + "\n" + after + "\n" + Summary + "\n");
    // A summary line in the middle is dropped without changing the status, although more entries
    // and a second summary follow. Standard error is not compared in this branch.
    if (verdict == "drop") {
      // An error line is a gap in the listing.
      EXPECT_EQ(result.End, Exited(line.Line.starts_with("NT_STATUS_") ? 1 : 0));
      EXPECT_EQ(result.Out, Share + "\n" + before + "\n" + after + "\n");
      continue;
    }
    // Flagged lines are written too: a fault changes the status and the messages, not the output.
    EXPECT_EQ(result.Out, Share + "\n" + before + "\n" + line.Line + "\n" + after + "\n");
    if (verdict == "pass") {
      EXPECT_EQ(result.End, Exited(0));
      EXPECT_EQ(result.Err, "");
    } else {
      EXPECT_EQ(result.End, Exited(1));
      EXPECT_EQ(result.Err, "unclist-clean: line 2: " + verdict + "\n" + OneFlagged);
    }
  }
}

// The client outputs of tests/fixtures/outputs, each with how it ends and a text of the
// message that names it.
struct OutputCase {
  std::string Name;
  std::string End;
  // A part of the expected standard error, not all of it.
  std::string Message;
};

// Each row of the cases file is a name, an end and a message with a tab between them. Empty rows
// and those starting with # are skipped. A row needs both tabs; later ones stay in the message.
std::vector<OutputCase> OutputCases() {
  std::ifstream stream(Fixtures + "/outputs/cases");
  std::vector<OutputCase> cases;
  for (std::string line; std::getline(stream, line);) {
    if (line.empty() || line[0] == '#') {
      continue;
    }
    const std::size_t first = line.find('\t');
    const std::size_t second = line.find('\t', first + 1);
    cases.push_back(
        {line.substr(0, first), line.substr(first + 1, second - first - 1), line.substr(second + 1)});
  }
  // With a missing or empty cases file the loop of the test below would run no case and pass, so
  // that is made a failure here.
  EXPECT_FALSE(cases.empty());
  return cases;
}

TEST(Clean, ACutShortFlaggedOrUnlistedOutputOrOneWithGapsIsNamedWithStatusOne) {
  for (const OutputCase& test : OutputCases()) {
    SCOPED_TRACE(test.Name);
    const RunResult result = Clean({Share}, ReadFixture("outputs/" + test.Name + ".client"));
    EXPECT_EQ(result.End, Exited(1));
    // Searched for rather than compared whole, since an output may draw other messages besides the
    // one its case is about.
    EXPECT_NE(result.Err.find(test.Message), std::string::npos) << result.Err;
  }
}

// What is left of a listing after a header fault: after the listing began again, nothing,
// so no file twice; another share's lines pass as they are, flagged.
TEST(Clean, LinesAfterAHeaderFaultAreLeftOut) {
  const std::string client = ReadFixture("projects.client");
  std::string firstTwenty;
  std::istringstream lines(client);
  std::string line;
  for (int n = 0; n < 20 && std::getline(lines, line); ++n) {
    firstTwenty += line + "\n";
  }
  struct Case {
    const char* What;
    // Empty, or the one share root given as argument.
    std::vector<std::string> Root;
    std::string Input;
    // Without the header line that a given root adds; the check below puts that in front.
    std::string Out;
    // Empty when the case must succeed: the expected status is derived from it.
    std::string Err;
  };
  const std::string other = "\\\\srv\\data";
  const std::string entry = Entry("a.txt", "A", "1");
  const std::vector<Case> cases = {
      {"the share's header again after a listing cut short",
       {Share},
       ReadFixture("outputs/share-header-again.client"),
       firstTwenty,
       "unclist-clean: line 21: the share header " + Share +
           " again: the listing began again, and the lines from here on are left out\n"
           "unclist-clean: 1 header fault(s) (another share's header, or the listing begun again): 38 "
           "line(s) left "
           "out\n"
           "unclist-clean: no closing summary line: the listing may be cut short\n"},
      {"the root's header, then another share's",
       {},
       Share + "\n" + entry + "\n" + other + "\n" + entry + "\n" + Summary,
       Share + "\n" + entry + "\n" + other + "\n" + entry + "\n",
       "unclist-clean: line 3: " + other + " is the header of another share than " + Share +
           ": its lines are not of this share\n"
           "unclist-clean: 1 header fault(s) (another share's header, or the listing begun again): 2 line(s) "
           "of "
           "another share passed on "
           "as "
           "they are\n"},
      {"a share header with trailing spaces",
       {Share},
       entry + "\n" + Share + "  \n" + entry + "\n" + Summary,
       entry + "\n" + Share + "  \n" + entry + "\n",
       "unclist-clean: line 2: " + Share + "   is the header of another share than " + Share +
           ": its lines are not of this share\n"
           "unclist-clean: 1 header fault(s) (another share's header, or the listing begun again): 2 line(s) "
           "of "
           "another share passed on "
           "as "
           "they are\n"},
      {"the root's header again, in other case",
       {},
       Share + "\n" + entry + "\n\\\\FS01\\Projects\n" + entry + "\n" + Summary,
       Share + "\n" + entry + "\n",
       "unclist-clean: line 3: the share header \\\\FS01\\Projects again: the listing began again, and the "
       "lines from here on are left out\n"
       "unclist-clean: 1 header fault(s) (another share's header, or the listing begun again): 2 line(s) "
       "left "
       "out\n" +
           std::string(CutShort)},
      {"the root given, its header first in other case",
       {Share},
       "\\\\FS01\\projects\n" + entry + "\n" + Summary,
       "\\\\FS01\\projects\n" + entry + "\n",
       ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.What);
    const RunResult result = Clean(test.Root, test.Input);
    EXPECT_EQ(result.End, Exited(test.Err.empty() ? 0 : 1));
    EXPECT_EQ(result.Out, (test.Root.empty() ? "" : Share + "\n") + test.Out);
    EXPECT_EQ(result.Err, test.Err);
  }
}

// The input is run whole first, then cut in two at each position, with the same output and
// messages expected. The cuts that matter fall after a CR: whether the next LF belongs to it must
// be remembered from one read to the next, also across the NUL byte.
TEST(Clean, LineEndsAreUnclistsWhereverTheReadsSplitThem) {
  // CR LF is one line end, a lone CR one, CR CR LF two, LF CR two; a NUL byte between a CR
  // and its LF is left out, and the CR LF stays one.
  const std::string input = "\\\\s\\h\r\na\r\nb\rc\r\r\nd\n\re\r" + std::string(1, '\0') + "\nf\r";
  // From "c" on, CR CR LF gives the end of c and an empty line, and LF CR after d does the same.
  // The lone CR at the very end closes f, so no message about an unended last line is expected.
  const std::string expected = "\\\\s\\h\na\nb\nc\n\nd\n\ne\nf\n";
  const std::string nulNote =
      "unclist-clean: the input holds 1 NUL byte(s), which no listing holds: they were left out\n" +
      std::string(CutShort);
  const RunResult whole = Clean({}, input);
  EXPECT_EQ(whole.Out, expected);
  EXPECT_EQ(whole.End, Exited(1));
  EXPECT_EQ(whole.Err, nulNote);
  // Every split of the input into two reads.
  for (std::size_t split = 1; split < input.size(); ++split) {
    RunOptions options;
    options.Steps = {{input.substr(0, split), 0}, {input.substr(split), 0}};
    options.OneReadPerStep = true;
    const RunResult result = Clean({}, "", options);
    SCOPED_TRACE("split at " + std::to_string(split));
    EXPECT_EQ(result.Out, expected);
    EXPECT_EQ(result.End, Exited(1));
    EXPECT_EQ(result.Err, nulNote);
  }
}

TEST(Clean, LongLinesAcrossManyReadsPassWholeAndAreCheckedWhole) {
  // The lengths are of the name alone; the whole line is 39 bytes longer, so 65535 gives 65574
  // bytes. The first three lie one byte apart to move the fields at the end against any boundary
  // at a power of two.
  for (const std::size_t length : {65535UL, 65536UL, 65537UL, 300000UL}) {
    const std::string line = Entry(std::string(length, 'x'), "N", "12");
    for (const std::string end : {"\n", "\r", "\r\n"}) {
      const RunResult result =
          Clean({Share}, line + end + Entry("after.txt", "N", "2") + end + Summary + end);
      SCOPED_TRACE(std::to_string(length) + " bytes, form " + std::to_string(end.size()));
      // Status 0 needs both ends of the long line to be seen as one: a tail checked by itself has
      // no indent and would be flagged.
      EXPECT_EQ(result.End, Exited(0));
      EXPECT_EQ(result.Out, Share + "\n" + line + "\n" + Entry("after.txt", "N", "2") + "\n");
    }
  }
}

// The limit of ten applies to flagged lines and to refused directories separately, so twenty lines
// are named here before the two tallies.
TEST(Clean, FlaggedLinesAreNamedTenThenCounted) {
  std::string input = Share + "\n";
  std::string err;
  for (int i = 1; i <= 12; ++i) {
    input += "a client message of more than 28 bytes\n";
    input += "NT_STATUS_ACCESS_DENIED listing \\d" + std::to_string(i) + "\\*\n";
    if (i <= 10) {
      err += "unclist-clean: line " + std::to_string(2 * i) + ": " + Client + "\n";
      err += "unclist-clean: the client could not list a directory: NT_STATUS_ACCESS_DENIED listing \\d" +
             std::to_string(i) + "\\*\n";
    }
  }
  // The tallies count all twelve, the ten already named included, and come after the last named
  // line: flagged lines first, then directories.
  err +=
      "unclist-clean: 12 lines in all are not in the layout of a listing: their records may be wrong or "
      "missing\n";
  err +=
      "unclist-clean: the client could not list 12 directories in all: their files are not in the records\n";
  err += Unconfirmed;
  const RunResult result = Clean({}, input);
  EXPECT_EQ(result.End, Exited(1));
  EXPECT_EQ(result.Err, err);
}

TEST(Clean, NulBytesAreLeftOutAndCounted) {
  // The NUL bytes are added as strings of length 1 because a literal "\0" would be read as an
  // empty C string. One stands inside a name, the other alone on a line.
  const std::string input =
      Share + "\n  a" + std::string(1, '\0') + "b.txt N 1" + Dated + "\n" + std::string(1, '\0') + "\n";
  const RunResult result = Clean({}, input);
  EXPECT_EQ(result.End, Exited(1));
  // The name closes up to ab.txt, and the line that held only a NUL byte stays as an empty line.
  EXPECT_EQ(result.Out, Share + "\n  ab.txt N 1" + Dated + "\n\n");
  EXPECT_EQ(result.Err,
            "unclist-clean: the input holds 2 NUL byte(s), which no listing holds: they were left out\n" +
                std::string(CutShort));
}

TEST(Clean, WithoutARootTheListingMustBeginWithAShareHeader) {
  struct Case {
    const char* What;
    std::string Input;
    std::string Out;  // for a refusal: the number of the line named
    bool Refused;
    std::string Err = {};  // when not refused
  };
  const std::vector<Case> cases = {
      {"empty input", "", "", false, NothingListed},
      {"empty lines alone", "\n\r\n\r", "\n\n\n", false, NothingListed},
      {"empty lines, then a share header", "\n\r\n" + Share + "\r\n" + Entry("a", "N", "1") + "\n" + Summary,
       "\n\n" + Share + "\n" + Entry("a", "N", "1") + "\n", false},
      {"the client's output", ReadFixture("projects.client"), "1", true},
      {"empty lines, then an entry", "\n\r\n" + Entry("readme.txt", "N", "6") + "\n", "3", true},
      {"a directory header", "\\Archive\n", "1", true},
      {"two backslashes alone", "\\\\\n", "1", true},
      {"an error line first", Denied + "\n" + Share + "\n", "1", true},
      {"a last line without a line end", "a message", "1", true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.What);
    const RunResult result = Clean({}, test.Input);
    if (!test.Refused) {
      EXPECT_EQ(result.End, Exited(test.Err.empty() ? 0 : 1));
      EXPECT_EQ(result.Out, test.Out);
      EXPECT_EQ(result.Err, test.Err);
      continue;
    }
    EXPECT_EQ(result.End, Exited(2));
    // Nothing is written on a refusal, not even the empty lines before the refused one, so they
    // have to be held back until a header is found.
    EXPECT_EQ(result.Out, "");
    EXPECT_EQ(
        result.Err,
        "unclist-clean: line " + test.Out +
            " is not a share header line (\\\\SERVER\\SHARE), so this is not a listing yet;\n"
            "unclist-clean: give the share root, as in: unclist-clean '\\\\srv\\data' < client-output\n");
  }
  // With a root given there is no header to wait for: its line is written even when the input is
  // empty, and the status tells that nothing was listed.
  const RunResult empty = Clean({Share}, "");
  EXPECT_EQ(empty.End, Exited(1));
  EXPECT_EQ(empty.Out, Share + "\n");
  EXPECT_EQ(empty.Err, NothingListed);
}

TEST(Clean, AnythingButAShareRootIsRefusedBeforeAnythingIsRead) {
  // Wrong counts or places of backslashes, an empty server or share, and a CR or LF inside, which
  // would break the one header line in two.
  for (const std::string root :
       {"", "x", "\\srv\\data", "\\\\", "\\\\srv", "\\\\\\", "\\\\srv\\", "\\\\\\data", "\\\\srv\\data\\",
        "\\\\srv\\data\\x", "\\\\\\srv\\data", "\\\\srv\\\\data", "\\\\srv\n\\data", "\\\\srv\\da\rta",
        "\\\\fs01\\projects\r", "-x", "-", "--"}) {
    SCOPED_TRACE(root);
    // After "--", which ends the options, an argument that begins with '-' is one too.
    const RunResult result = Clean({"--", root}, ReadFixture("projects.client"));
    EXPECT_EQ(result.End, Exited(2));
    EXPECT_EQ(result.Out, "");
    // The argument is repeated as it came, with a CR or LF in it unchanged.
    EXPECT_EQ(result.Err, "unclist-clean: not a share root of the form \\\\SERVER\\SHARE: " + root +
                              "\nunclist-clean: Try 'unclist-clean --help' for more information.\n");
  }
  const RunResult two = Clean({Share, "extra"}, "");
  EXPECT_EQ(two.End, Exited(2));
  EXPECT_EQ(two.Out, "");
  // Written verbatim: backslash escapes and format directives are bytes like any other.
  for (const std::string root : {"\\\\srv\\new", "\\\\s\\t", "\\\\-n\\-e", "\\\\%s\\%d", "\\\\srv\\a b"}) {
    // A summary with no entry before it is a complete listing of an empty share: status 0, unlike
    // the empty input of the test above.
    const RunResult result = Clean({root}, Summary + "\n");
    EXPECT_EQ(result.End, Exited(0));
    EXPECT_EQ(result.Out, root + "\n");
  }
}

TEST(Clean, FailedReadsAndWritesAreNamedWithStatusTwo) {
  struct Case {
    const char* What;
    Input In;
    Output Out;
    const char* Message;
  };
  // One end is broken at a time while the other is an ordinary pipe, so the message can only come
  // from the broken one.
  const std::vector<Case> cases = {
      {"standard input a directory", Input::Directory, Output::Pipe,
       "cannot read standard input: Is a directory"},
      {"standard input open for writing only", Input::WriteOnly, Output::Pipe,
       "cannot read standard input: Bad file descriptor"},
      {"standard input closed", Input::Closed, Output::Pipe, "cannot read standard input: it is closed"},
      {"standard output full", Input::Pipe, Output::DevFull,
       "cannot write standard output: No space left on device"},
      {"standard output closed", Input::Pipe, Output::Closed, "cannot write standard output: it is closed"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.What);
    RunOptions options;
    options.InputKind = test.In;
    options.OutputKind = test.Out;
    const RunResult result = Clean({Share}, ReadFixture("projects.client"), options);
    EXPECT_EQ(result.End, Exited(2));
    // The whole of standard error: a failed read or write must not be followed by messages about a
    // listing cut short.
    EXPECT_EQ(result.Err, "unclist-clean: " + std::string(test.Message) + "\n");
  }
  // A reader that went away ends the command by the signal, not with a message and status 2.
  RunOptions gone;
  gone.OutputKind = Output::ReaderGone;
  EXPECT_EQ(Clean({Share}, ReadFixture("projects.client"), gone).End, KilledBy(SIGPIPE));
}

TEST(Clean, HelpAndVersionGoToStandardOutput) {
  const RunResult help = Clean({"--help"}, "");
  EXPECT_EQ(help.End, Exited(0));
  // rfind with position 0 can match at the start only, so this tests for a prefix.
  EXPECT_EQ(help.Out.rfind("usage: unclist-clean [SHARE-ROOT] < client-output > listing\n", 0), 0U)
      << help.Out;
  const RunResult version = Clean({"--version"}, "");
  EXPECT_EQ(version.End, Exited(0));
  EXPECT_EQ(version.Out.rfind("unclist-clean (unclist) ", 0), 0U) << version.Out;
  // Joined, so that either text makes the check fail.
  EXPECT_EQ(help.Err + version.Err, "");
}

}  // namespace
}  // namespace unclist::testing
