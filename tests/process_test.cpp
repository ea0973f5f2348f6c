// The built program seen from outside: listings in, records out, through real pipes and
// files, with the sizes of its reads and writes observed through strace.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "run_filter.h"

namespace unclist::testing {
namespace {

const std::string Fixtures = UNCLIST_FIXTURES;
const std::string Examples = UNCLIST_EXAMPLES;

// The bytes of a file of tests/fixtures, which must be there.
std::string Fixture(const std::string& name) {
  const std::string bytes = ReadFile(Fixtures + "/" + name);
  EXPECT_FALSE(bytes.empty()) << "no fixture " << name;
  return bytes;
}

std::string Lines(const std::vector<std::string>& lines, const std::string& terminator = "\r\n") {
  std::string joined;
  for (const std::string& line : lines) {
    joined += line + terminator;
  }
  return joined;
}

// The harness reports what it saw: a program that could not be started is named with
// the reason, not shown as a command that ended with status 127.
TEST(Harness, ProgramThatCannotStartIsReportedAsSuch) {
  static RunResult result;
  EXPECT_NONFATAL_FAILURE(result = RunCommand({"/nonexistent/unclist"}, {}),
                          "could not start /nonexistent/unclist: No such file or directory");
  EXPECT_EQ(result.End, Ending{});
  EXPECT_EQ(result.Problem, "could not start /nonexistent/unclist: No such file or directory");
}

TEST(Conversion, RealCaptureGivesItsExpectedRecordsThroughPipeAndFile) {
  const std::string expected = Fixture("two-shares.expected");
  ASSERT_FALSE(expected.empty());

  RunOptions piped;
  piped.InputBytes = Fixture("two-shares.listing");
  const RunResult fromPipe = RunFilter(piped);
  EXPECT_EQ(fromPipe.End, Exited(0));
  EXPECT_EQ(fromPipe.Out, expected);

  RunOptions fromFileOptions;
  fromFileOptions.InputKind = Input::File;
  fromFileOptions.InputPath = Fixtures + "/two-shares.listing";
  fromFileOptions.OutputKind = Output::File;
  const RunResult fromFile = RunFilter(fromFileOptions);
  EXPECT_EQ(fromFile.End, Exited(0));
  EXPECT_EQ(fromFile.Out, expected);
}

TEST(Conversion, BundledSampleConverts) {
  RunOptions options;
  options.InputKind = Input::File;
  options.InputPath = Examples + "/sample.listing";
  const RunResult result = RunFilter(options);
  EXPECT_EQ(result.End, Exited(0));
  EXPECT_EQ(result.Out,
            "\\\\srv\\data\\readme.txt|312\n"
            "\\\\srv\\data\\reports\\q1.txt|2048\n"
            "\\\\srv\\data\\reports\\q2 draft.txt|977\n");
}

struct ConversionCase {
  const char* Name;
  std::string InputBytes;
  std::string Expected;
};

std::vector<ConversionCase> ConversionCases() {
  const std::string share = "\\\\srv\\data";
  const std::vector<std::string> listing = {share, EntryLine("a.txt", "A", "1"), "", "\\sub",
                                            EntryLine("b.txt", "A", "22")};
  const std::string records = "\\\\srv\\data\\a.txt|1\n\\\\srv\\data\\sub\\b.txt|22\n";
  const std::string binaryName = std::string("n\0ul\x1A", 5);
  return {
      {"empty input", "", ""},
      {"headers, directories and dot entries only",
       Lines({share, EntryLine(".", "D", "0"), EntryLine("..", "D", "0"), EntryLine("reports", "D", "0"), "",
              "\\reports", EntryLine("old", "DA", "0"), ""}),
       ""},
      {"CR LF terminators", Lines(listing, "\r\n"), records},
      {"LF terminators", Lines(listing, "\n"), records},
      {"lone CR terminators", Lines(listing, "\r"), records},
      {"last line without terminator", Lines(listing, "\n").substr(0, Lines(listing, "\n").size() - 1),
       records},
      {"NUL and 0x1A are bytes of a name, and 0x1A first in the input ends nothing",
       "\x1A\n" + share + "\n" + EntryLine(binaryName, "A", "5") + "\n", share + "\\" + binaryName + "|5\n"},
      {"lines longer than a block arrive whole",
       Lines({share, EntryLine(std::string(300, 'm'), "A", "3"),
              EntryLine(std::string(100000, 'l'), "A", "4")}),
       share + "\\" + std::string(300, 'm') + "|3\n" + share + "\\" + std::string(100000, 'l') + "|4\n"},
  };
}

TEST(Conversion, ListingsGiveTheirRecords) {
  for (const ConversionCase& example : ConversionCases()) {
    SCOPED_TRACE(example.Name);
    RunOptions options;
    options.InputBytes = example.InputBytes;
    const RunResult result = RunFilter(options);
    EXPECT_EQ(result.End, Exited(0));
    EXPECT_EQ(result.Out, example.Expected);
  }
}

// Each record must be on standard output while the program still waits for the next
// line: every step is written only once the record of the step before it has arrived.
TEST(Streaming, EachRecordIsOutBeforeTheNextLineIsWritten) {
  const std::string first = "\\\\srv\\data\\first.txt|1\n";
  const std::string second = "\\\\srv\\data\\second.txt|2\n";
  const std::string third = "\\\\srv\\data\\d\\third.txt|3\n";
  RunOptions options;
  options.Steps = {
      {"\\\\srv\\data\r\n" + EntryLine("first.txt", "A", "1") + "\r\n", 0},
      {EntryLine("second.txt", "A", "2") + "\r\n", first.size()},
      {"\r\n\\d\r\n" + EntryLine("third.txt", "A", "3") + "\r\n", first.size() + second.size()},
  };
  const RunResult result = RunFilter(options);
  EXPECT_EQ(result.End, Exited(0));
  EXPECT_EQ(result.Out, first + second + third);
}

std::vector<InputStep> Pieces(const std::string& bytes, std::size_t size) {
  std::vector<InputStep> steps;
  for (std::size_t at = 0; at < bytes.size(); at += size) {
    steps.push_back({bytes.substr(at, size), 0});
  }
  return steps;
}

// Input that trickles in, one read per byte, must give the records the whole block gives.
TEST(Streaming, InputOneByteAtATimeGivesTheSameRecords) {
  const std::string listing = Fixture("two-shares.listing");
  RunOptions options;
  options.Steps = Pieces(listing, 1);
  options.OneReadPerStep = true;
  const RunResult result = RunFilter(options);
  EXPECT_EQ(result.End, Exited(0));
  EXPECT_EQ(result.Out, Fixture("two-shares.expected"));
}

// A CR that is the last byte of a read: the line ends there, and the byte that arrives
// next (the LF of the pair, or the next line's first byte) is treated as it would be in
// one block. Losing or doubling that byte shows: a header without its backslash is an
// entry line, and an entry line that lost a byte loses the size's last digit.
TEST(Streaming, CarriageReturnAtTheEndOfAReadIsOneTerminator) {
  const std::string share = "\\\\srv\\data";
  const std::string entry = EntryLine("a.txt", "A", "12");
  struct Case {
    const char* Name;
    std::vector<std::string> Pieces;
  };
  const std::vector<Case> cases = {
      {"CR LF split between reads", {share + "\r", "\n\\dir\r", "\n" + entry + "\r", "\n"}},
      {"lone CR before the next line", {share + "\r", "\\dir\r", entry + "\r"}},
      {"CR the very last byte", {share + "\r\\dir\r" + entry + "\r"}},
  };
  for (const Case& example : cases) {
    SCOPED_TRACE(example.Name);
    RunOptions options;
    for (const std::string& piece : example.Pieces) {
      options.Steps.push_back({piece, 0});
    }
    options.OneReadPerStep = true;
    const RunResult result = RunFilter(options);
    EXPECT_EQ(result.End, Exited(0));
    EXPECT_EQ(result.Out, share + "\\dir\\a.txt|12\n");
  }
}

// An entry line whose record text is exactly length bytes long: no share, no directory,
// so the record is "\" + name + "|" + "7".
std::string EntryForRecordOfLength(std::size_t length, std::string& record) {
  const std::string name(length - 3, 'r');
  record = "\\" + name + "|7";
  return EntryLine(name, "A", "7");
}

// Each record leaves in writes of at most 256 bytes, a line of up to 256 bytes with its LF
// in one, and no write carries bytes of two lines.
TEST(WriteSizes, RecordsLeaveInPiecesOfAtMost256Bytes) {
  if (!StraceWorks()) {
    GTEST_SKIP() << "strace is not available or may not trace here";
  }
  struct Case {
    std::size_t TextLength;
    std::vector<std::size_t> Writes;
  };
  const std::vector<Case> cases = {
      {3, {4}}, {255, {256}}, {256, {256, 1}}, {257, {256, 2}}, {511, {256, 256}}, {512, {256, 256, 1}},
  };
  RunOptions options;
  std::string expected;
  std::vector<std::size_t> expectedWrites;
  for (const Case& example : cases) {
    std::string record;
    options.InputBytes += EntryForRecordOfLength(example.TextLength, record) + "\r\n";
    expected += record + "\n";
    expectedWrites.insert(expectedWrites.end(), example.Writes.begin(), example.Writes.end());
  }
  // An entry text of one space: empty name and size, so the record is "\|".
  options.InputBytes += "   " + std::string(26, '-') + "\n";
  expected += "\\|\n";
  expectedWrites.push_back(3);
  options.Tracing = Trace::Writes;

  const RunResult result = RunFilter(options);
  EXPECT_EQ(result.End, Exited(0));
  EXPECT_EQ(result.Out, expected);
  std::vector<std::size_t> writes;
  for (const SystemCall& call : result.CallsOf("write", 1)) {
    EXPECT_EQ(call.Result, static_cast<long long>(call.Count));
    writes.push_back(call.Count);
  }
  EXPECT_EQ(writes, expectedWrites);
  EXPECT_TRUE(result.CallsOf("write", 2).empty());
}

TEST(ReadSizes, EveryReadAsksFor256Bytes) {
  if (!StraceWorks()) {
    GTEST_SKIP() << "strace is not available or may not trace here";
  }
  for (const Input kind : {Input::Pipe, Input::File}) {
    SCOPED_TRACE(kind == Input::Pipe ? "pipe" : "file");
    RunOptions options;
    options.InputKind = kind;
    options.InputPath = Fixtures + "/two-shares.listing";
    if (kind == Input::Pipe) {
      options.InputBytes = Fixture("two-shares.listing");
    }
    options.Tracing = Trace::ReadsAndWrites;
    const RunResult result = RunFilter(options);
    EXPECT_EQ(result.End, Exited(0));
    EXPECT_EQ(result.Out, Fixture("two-shares.expected"));
    const std::vector<SystemCall> reads = result.CallsOf("read", 0);
    ASSERT_FALSE(reads.empty());
    long long total = 0;
    for (const SystemCall& call : reads) {
      EXPECT_EQ(call.Count, 256U);
      EXPECT_GE(call.Result, 0);
      total += call.Result;
    }
    EXPECT_EQ(total, static_cast<long long>(Fixture("two-shares.listing").size()));
    EXPECT_EQ(reads.back().Result, 0);
    EXPECT_TRUE(result.CallsOf("write", 2).empty());
  }
}

// Job control on a terminal: the program is stopped while a write waits for room on the
// terminal, which then gives back the part of the record it took, and continued. The run
// goes on to its normal end, and every record arrives once, whole.
TEST(Terminal, StopAndContinueWhileWritingLosesAndRepeatsNothing) {
  // Records much longer than their entry lines, more than the terminal holds.
  const std::string directory = "\\" + std::string(200, 'd');
  std::string listing = "\\\\srv\\data\r\n" + directory + "\r\n";
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "f" + std::to_string(i);
    listing += EntryLine(name, "A", std::to_string(i)) + "\r\n";
    expected += "\\\\srv\\data" + directory + "\\" + name + "|" + std::to_string(i) + "\n";
  }
  const ScratchDirectory scratch;
  RunOptions options;
  options.InputKind = Input::File;
  options.InputPath = scratch.Write("input", listing);
  options.OutputKind = Output::Terminal;
  options.HoldOutputUntilActed = true;
  options.OwnProcessGroup = true;
  bool stopped = false;
  options.OnWaiting =
      WhenWaiting{0, [&stopped](pid_t pid) {
                    SignalChild(pid, SIGTSTP);
                    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                    while (ProcessState(pid) != 'T' && std::chrono::steady_clock::now() < deadline) {
                      std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    }
                    stopped = ProcessState(pid) == 'T';
                    SignalChild(pid, SIGCONT);
                  }};
  const RunResult result = RunFilter(options);
  EXPECT_TRUE(stopped) << "the program never stopped";
  EXPECT_EQ(result.End, Exited(0));
  EXPECT_EQ(result.Out.size(), expected.size());
  EXPECT_TRUE(result.Out == expected)
      << "the records differ from byte "
      << std::mismatch(expected.begin(), expected.end(), result.Out.begin(), result.Out.end()).first -
             expected.begin();
}

// A line is held once, whatever its class: a header's storage goes to the share root or
// the directory, and an entry's record leaves in pieces from where the line lies. The
// peak resident memory of a run with one long line exceeds that of a small run by about
// the line's length, not twice it. A long header that a short one replaces (or a long
// directory that a share header clears) gives its storage back, so a long line after it
// is not held beside it.
TEST(Memory, LongLineIsHeldOnce) {
#ifdef UNCLIST_SANITIZED
  GTEST_SKIP() << "the sanitizers' allocator copies on realloc and keeps freed memory";
#endif
  constexpr std::size_t MiB = 1024U * 1024U;
  constexpr std::size_t Length = 64U * MiB;
  const std::string share = "\\\\srv\\data";
  RunOptions probe;
  probe.InputBytes = share + "\n" + EntryLine("q1.txt", "A", "1") + "\n";
  // Held open until the program's memory is read, so that the reading finds it running.
  probe.OnWaiting = WhenWaiting{0, [](pid_t) {}};
  probe.SamplePeakResident = true;
  const RunResult small = RunFilter(probe);
  ASSERT_EQ(small.End, Exited(0));
  ASSERT_GT(small.PeakResidentBytes, 0U);

  struct Case {
    const char* Name;
    std::string Listing;
    std::string Expected;
    std::size_t Slack = 4U * MiB;  // what the peak may exceed the small run's by, beyond the line
  };
  const std::string longShare = "\\\\" + std::string(Length - 2, 's');
  const std::string longDirectory = "\\" + std::string(Length - 1, 'd');
  const std::string longName(Length - 2 - 4 - 1 - 5 - 1 - TrailingDateLength, 'n');
  const std::vector<Case> cases = {
      {"share header", longShare + "\r\n" + EntryLine("q1.txt", "A", "1") + "\r\n",
       longShare + "\\q1.txt|1\n"},
      {"directory header", share + "\r\n" + longDirectory + "\r\n" + EntryLine("q1.txt", "A", "1") + "\r\n",
       share + longDirectory + "\\q1.txt|1\n"},
      {"entry line", share + "\r\n" + EntryLine(longName, "A", "1") + "\r\n",
       share + "\\" + longName + "|1\n"},
      {"share header replaced by a short one, then an entry line",
       longShare + "\r\n" + share + "\r\n" + EntryLine(longName, "A", "1") + "\r\n",
       share + "\\" + longName + "|1\n", 2U * MiB},
      {"directory header cleared by a share header, then an entry line",
       share + "\r\n" + longDirectory + "\r\n" + share + "\r\n" + EntryLine(longName, "A", "1") + "\r\n",
       share + "\\" + longName + "|1\n", 2U * MiB},
  };
  for (const Case& example : cases) {
    SCOPED_TRACE(example.Name);
    RunOptions options;
    options.InputBytes = example.Listing;
    options.SamplePeakResident = true;
    const RunResult result = RunFilter(options);
    EXPECT_EQ(result.End, Exited(0));
    EXPECT_TRUE(result.Out == example.Expected);
    EXPECT_LE(result.PeakResidentBytes, small.PeakResidentBytes + Length + example.Slack)
        << "peak " << result.PeakResidentBytes / 1024U << " KiB, small run "
        << small.PeakResidentBytes / 1024U << " KiB, line " << Length / 1024U << " KiB";
  }
}

}  // namespace
}  // namespace unclist::testing
