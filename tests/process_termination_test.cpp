// How the built program ends, seen from outside: the exit status or the signal, the
// run-time error report on standard output after the records, and nothing on standard
// error, for every way a run can go wrong.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_filter.h"

namespace unclist::testing {
namespace {

const std::string Share = "\\\\srv\\data";

// Input that yields records, and those records.
const std::string RecordInput =
    Share + "\r\n" + EntryLine("q1.txt", "A", "2048") + "\r\n" + EntryLine("q2.txt", "A", "977") + "\r\n";
const std::string Records = Share + "\\q1.txt|2048\n" + Share + "\\q2.txt|977\n";
// Input that yields none: headers, directories and dot entries.
const std::string NoRecordInput =
    Share + "\r\n" + EntryLine(".", "D", "0") + "\r\n" + EntryLine("sub", "D", "0") + "\r\n\r\n\\sub\r\n";

struct Report {
  int Code = -1;
  std::string Site;                // the 8 hex digits of line 1, repeated by line 2
  std::vector<std::string> Trace;  // the 8 hex digits of each trace line
};

bool IsHex8(const std::string& text) {
  return text.size() == 8 && text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

// The report, when text is exactly one: "Runtime error <code> at 0x<HEX8>", the site's
// trace line "  0x<HEX8>" with the same digits, the trace lines, then an empty line.
std::optional<Report> ParseReport(const std::string& text) {
  if (text.empty() || text.back() != '\n') {
    return std::nullopt;
  }
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    lines.push_back(line);
  }
  if (lines.size() < 3 || !lines.back().empty()) {
    return std::nullopt;
  }
  const std::string lead = "Runtime error ";
  const std::string& first = lines[0];
  const std::size_t at = first.find(" at 0x");
  if (!first.starts_with(lead) || at == std::string::npos) {
    return std::nullopt;
  }
  const std::string code = first.substr(lead.size(), at - lead.size());
  Report report;
  report.Site = first.substr(at + 6);
  if (code.empty() || code.size() > 5 || code.find_first_not_of("0123456789") != std::string::npos ||
      (code.size() > 1 && code[0] == '0') || !IsHex8(report.Site) || lines[1] != "  0x" + report.Site) {
    return std::nullopt;
  }
  report.Code = std::stoi(code);
  for (std::size_t i = 2; i + 1 < lines.size(); ++i) {
    if (!lines[i].starts_with("  0x") || !IsHex8(lines[i].substr(4))) {
      return std::nullopt;
    }
    report.Trace.push_back(lines[i].substr(4));
  }
  return report;
}

// Checks that out is the given records, complete, followed by one report, and gives it.
std::optional<Report> RecordsThenReport(const RunResult& result, const std::string& records) {
  // What a failure shows of the output: a record can be many megabytes long.
  const auto shown = [&result] {
    constexpr std::size_t Shown = 2048;
    return result.Out.size() <= Shown
               ? result.Out
               : result.Out.substr(0, Shown) + "... (" + std::to_string(result.Out.size()) + " bytes in all)";
  };
  if (result.Out.compare(0, records.size(), records) != 0) {
    ADD_FAILURE() << "the records do not come first:\n" << shown();
    return std::nullopt;
  }
  std::optional<Report> report = ParseReport(result.Out.substr(records.size()));
  if (!report) {
    ADD_FAILURE() << "no well-formed report after the records:\n" << shown();
  }
  return report;
}

struct ReadFailure {
  const char* Name;
  Input InputKind;
  std::string InputBytes;
  std::string Records;
  int Code;
};

// A failed read ends the run at once with the report of its code, after the records of
// the lines read before it. The line being read when it failed gives no record.
TEST(ReadFailure, EndsWithTheReportOfItsCode) {
  const std::vector<ReadFailure> cases = {
      {"descriptor 0 not open", Input::Closed, "", "", 6},
      {"descriptor 0 open for writing only", Input::WriteOnly, "", "", 6},
      {"a directory on descriptor 0", Input::Directory, "", "", 5},
      {"no data ready on a non-blocking pipe, after records", Input::NonBlockingPipe, RecordInput, Records,
       101},
      {"no data ready in the middle of a line", Input::NonBlockingPipe,
       RecordInput + EntryLine("unfinished.txt", "A", "1"), Records, 101},
  };
  for (const ReadFailure& example : cases) {
    SCOPED_TRACE(example.Name);
    RunOptions options;
    options.InputKind = example.InputKind;
    options.InputBytes = example.InputBytes;
    const RunResult result = RunFilter(options);
    EXPECT_EQ(result.End, Exited(example.Code));
    const std::optional<Report> report = RecordsThenReport(result, example.Records);
    if (report) {
      EXPECT_EQ(report->Code, example.Code);
      // Raised in the conversion loop: one frame, its return into the entry point.
      EXPECT_EQ(report->Trace.size(), 1U);
    }
  }
}

// The program is position-independent, so it is loaded at another address on every run,
// yet its reports print the addresses of the file: the same failure gives the same bytes.
TEST(Report, IsTheSameOnEveryRunOfAPositionIndependentProgram) {
  std::ifstream binary(UNCLIST_BINARY, std::ios::binary);
  char header[18] = {};
  ASSERT_TRUE(binary.read(header, sizeof header));
  const int objectType = static_cast<unsigned char>(header[16]) | static_cast<unsigned char>(header[17]) << 8;
  EXPECT_EQ(objectType, 3) << "not a position-independent executable (ET_DYN)";

  RunOptions closedInput;
  closedInput.InputKind = Input::Closed;
  const RunResult first = RunFilter(closedInput);
  const RunResult second = RunFilter(closedInput);
  EXPECT_EQ(first.End, Exited(6));
  ASSERT_TRUE(RecordsThenReport(first, ""));
  EXPECT_EQ(second.Out, first.Out);
}

struct WriteFailure {
  const char* Name;
  Output OutputKind;
  bool IgnoreSigpipe;
  std::string InputBytes;
  Ending End;
};

// Standard output that takes nothing: a failed write ends the run with 101, a pipe
// without reader kills the program unless SIGPIPE is ignored, and input without records
// never writes, so it ends normally.
TEST(WriteFailure, EndsWith101OrBrokenPipeOnlyWhenARecordIsWritten) {
  const std::vector<WriteFailure> cases = {
      {"full device", Output::DevFull, false, RecordInput, Exited(101)},
      {"full device, no record", Output::DevFull, false, NoRecordInput, Exited(0)},
      {"descriptor 1 not open", Output::Closed, false, RecordInput, Exited(101)},
      {"descriptor 1 not open, no record", Output::Closed, false, NoRecordInput, Exited(0)},
      {"reader gone", Output::ReaderGone, false, RecordInput, KilledBy(SIGPIPE)},
      {"reader gone, SIGPIPE ignored", Output::ReaderGone, true, RecordInput, Exited(101)},
      {"reader gone, no record", Output::ReaderGone, false, NoRecordInput, Exited(0)},
  };
  for (const WriteFailure& example : cases) {
    SCOPED_TRACE(example.Name);
    RunOptions options;
    options.OutputKind = example.OutputKind;
    options.IgnoreSigpipe = example.IgnoreSigpipe;
    options.InputBytes = example.InputBytes;
    EXPECT_EQ(RunFilter(options).End, example.End);
  }
}

// A failure is final: the record whose first piece failed loses the rest of its pieces,
// the report is attempted once and given up with its first line, and no later record
// is tried. Under the default SIGPIPE the first write is the last.
TEST(WriteFailure, NothingIsWrittenAfterTheFailedWrite) {
  if (!StraceWorks()) {
    GTEST_SKIP() << "strace is not available or may not trace here";
  }
  struct Case {
    const char* Name;
    Output OutputKind;
    bool IgnoreSigpipe;
    Ending End;
    std::size_t Writes;
  };
  const std::vector<Case> cases = {
      {"full device", Output::DevFull, false, Exited(101), 2},
      {"descriptor 1 not open", Output::Closed, false, Exited(101), 2},
      {"reader gone, SIGPIPE ignored", Output::ReaderGone, true, Exited(101), 2},
      {"reader gone", Output::ReaderGone, false, KilledBy(SIGPIPE), 1},
  };
  // The first record spans three pieces.
  const std::string input =
      Share + "\r\n" + EntryLine(std::string(600, 'n'), "A", "1") + "\r\n" + RecordInput;
  for (const Case& example : cases) {
    SCOPED_TRACE(example.Name);
    RunOptions options;
    options.OutputKind = example.OutputKind;
    options.IgnoreSigpipe = example.IgnoreSigpipe;
    options.InputBytes = input;
    options.Tracing = Trace::Writes;
    const RunResult result = RunFilter(options);
    EXPECT_EQ(result.End, example.End);
    const std::vector<SystemCall> writes = result.CallsOf("write", 1);
    ASSERT_EQ(writes.size(), example.Writes);
    EXPECT_EQ(writes[0].Count, 256U);
    for (const SystemCall& write : writes) {
      EXPECT_EQ(write.Result, -1);
    }
    if (writes.size() > 1) {
      EXPECT_EQ(writes[1].Count, std::string("Runtime error 101 at 0x00000000\n").size());
    }
  }
}

// A file that reaches its size limit in the middle of a record takes part of a piece, and
// the write for the rest fails: the part that was taken stays, the rest of that record
// and everything after it, the report included, is dropped.
TEST(WriteFailure, FileFullInARecordDropsTheRestOfTheLine) {
  const std::string first = Share + "\\" + std::string(80, 'a') + "|1\n";
  const std::string second = Share + "\\" + std::string(400, 'b') + "|2\n";
  RunOptions options;
  options.InputBytes = Share + "\r\n" + EntryLine(std::string(80, 'a'), "A", "1") + "\r\n" +
                       EntryLine(std::string(400, 'b'), "A", "2") + "\r\n" +
                       EntryLine("third.txt", "A", "3") + "\r\n";
  options.OutputKind = Output::File;
  const std::size_t limit = first.size() + 200;  // inside the second record's first piece
  options.FileSizeLimit = limit;
  const RunResult result = RunFilter(options);
  EXPECT_EQ(result.End, Exited(101));
  EXPECT_EQ(result.Out, first + second.substr(0, 200));
}

struct SignalCase {
  int Signal;
  Ending End;
  int Code;  // of the report, 0 for none
};

// A fault signal while the program waits for input ends it with the report of 216, or
// 200 for SIGFPE, after the record already written; the site is the same for every
// fault. Other signals keep their default action and end it silently.
TEST(Signal, FaultsEndWithTheReportAndOthersKillSilently) {
  const std::vector<SignalCase> cases = {
      {SIGSEGV, Exited(216), 216},   {SIGBUS, Exited(216), 216},      {SIGILL, Exited(216), 216},
      {SIGFPE, Exited(200), 200},    {SIGTERM, KilledBy(SIGTERM), 0}, {SIGINT, KilledBy(SIGINT), 0},
      {SIGHUP, KilledBy(SIGHUP), 0},
  };
  const std::string record = Share + "\\q1.txt|2048\n";
  std::vector<std::string> sites;
  for (const SignalCase& example : cases) {
    SCOPED_TRACE(::strsignal(example.Signal));
    RunOptions options;
    options.InputBytes = Share + "\n" + EntryLine("q1.txt", "A", "2048") + "\n";
    options.OnWaiting = WhenWaiting{record.size(), SendSignal(example.Signal)};
    const RunResult result = RunFilter(options);
    EXPECT_TRUE(result.Acted);
    EXPECT_EQ(result.End, example.End);
    if (example.Code == 0) {
      EXPECT_EQ(result.Out, record);
      continue;
    }
    const std::optional<Report> report = RecordsThenReport(result, record);
    if (report) {
      EXPECT_EQ(report->Code, example.Code);
      EXPECT_FALSE(report->Trace.empty());
      sites.push_back(report->Site);
    }
  }
  for (const std::string& site : sites) {
    EXPECT_EQ(site, sites.front());
  }
}

// With standard output on a terminal the trace visits at most 9 frames; the report is
// otherwise the same.
TEST(Signal, ReportOnATerminalHasAtMostNineTraceLines) {
  const std::string record = Share + "\\q1.txt|2048\n";
  RunOptions options;
  options.OutputKind = Output::Terminal;
  options.InputBytes = Share + "\n" + EntryLine("q1.txt", "A", "2048") + "\n";
  options.OnWaiting = WhenWaiting{record.size(), SendSignal(SIGSEGV)};
  const RunResult result = RunFilter(options);
  EXPECT_EQ(result.End, Exited(216));
  const std::optional<Report> report = RecordsThenReport(result, record);
  if (report) {
    EXPECT_EQ(report->Code, 216);
    EXPECT_FALSE(report->Trace.empty());
    EXPECT_LE(report->Trace.size(), 9U);
  }
}

// A line too long for the memory the program may have ends it with the report of 203,
// after the records of the lines before it.
TEST(Memory, LineBeyondTheAddressSpaceLimitGives203) {
#ifdef UNCLIST_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve far more address space than any limit would allow";
#endif
  const std::string record = Share + "\\q1.txt|2048\n";
  const std::string firstLines = Share + "\n" + EntryLine("q1.txt", "A", "2048") + "\n";

  // The address space the program uses once it runs and has written a record.
  std::size_t inUse = 0;
  RunOptions probe;
  probe.InputBytes = firstLines;
  probe.OnWaiting = WhenWaiting{record.size(), [&inUse](pid_t pid) { inUse = StatusMemory(pid, "VmSize"); }};
  const RunResult probed = RunFilter(probe);
  ASSERT_EQ(probed.End, Exited(0));
  ASSERT_GT(inUse, 0U);

  constexpr std::size_t MiB = 1024U * 1024U;
  const rlim_t limit = inUse + 32U * MiB;
  RunOptions options;
  options.InputBytes = firstLines + EntryLine(std::string(64U * MiB, 'x'), "A", "1") + "\n";
  std::vector<std::string> command = UnclistCommand();
#ifdef UNCLIST_EMULATOR
  // The emulator does not let its guest limit the address space, which is the emulator's
  // own too: the limit is placed on the emulator from outside, by prlimit.
  const std::string prlimit = FindProgram("prlimit");
  if (prlimit.empty()) {
    GTEST_SKIP() << "prlimit is needed to limit the emulator's address space";
  }
  command.insert(command.begin(), {prlimit, "--as=" + std::to_string(limit), "--"});
#else
  options.AddressSpaceLimit = limit;
#endif
  const RunResult result = RunCommand(command, options);
  EXPECT_EQ(result.End, Exited(203));
  const std::optional<Report> report = RecordsThenReport(result, record);
  if (report) {
    EXPECT_EQ(report->Code, 203);
    EXPECT_FALSE(report->Trace.empty());
  }
  EXPECT_GT(result.InputUnsent, 0U);
}

// The report can block, here on a pipe that is full before the program starts. A fault
// signal that arrives meanwhile must neither start a second report nor change the exit
// status: the process ends with the first error (standard input closed, 6).
TEST(Signal, FaultWhileTheReportBlocksKeepsTheFirstError) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const int flags = fcntl(out[1], F_GETFL);
  ASSERT_EQ(fcntl(out[1], F_SETFL, flags | O_NONBLOCK), 0);
  std::size_t filled = 0;
  while (write(out[1], "f", 1) == 1) {
    ++filled;
  }
  ASSERT_EQ(fcntl(out[1], F_SETFL, flags), 0);

  std::vector<std::string> command = UnclistCommand();
  std::vector<char*> argv;
  for (std::string& word : command) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    close(STDIN_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);

  // Wait until the program sleeps in the report's first write.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!Sleeping(pid) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(Sleeping(pid));
  SignalChild(pid, SIGFPE);

  std::string written;
  char buffer[4096];
  for (ssize_t count = 0; (count = read(out[0], buffer, sizeof buffer)) > 0;) {
    written.append(buffer, static_cast<std::size_t>(count));
  }
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 6);
  ASSERT_GE(written.size(), filled);
  EXPECT_EQ(written.find("Runtime error 200", filled), std::string::npos) << written.substr(filled);
}

// A fault signal that cuts a long record between its pieces (the program waits to write
// the next one into a full pipe) leaves the record's head on standard output; the report
// ends that line first, so that its own first line begins a line.
TEST(Signal, ReportAfterACutRecordBeginsALine) {
  // Longer than the pipe holds even where a page, the least a pipe holds, is 64 KiB.
  const std::string name(150000, 'n');
  const std::string record = Share + "\\" + name + "|1";
  RunOptions options;
  options.InputBytes = Share + "\r\n" + EntryLine(name, "A", "1") + "\r\n";
  options.OutputPipeCapacity = 4096;  // one page: the record's first pieces fit
  options.HoldOutputUntilActed = true;
  options.OnWaiting = WhenWaiting{0, SendSignal(SIGSEGV)};
  const RunResult result = RunFilter(options);
  EXPECT_EQ(result.End, Exited(216));
  const std::size_t cut = result.Out.find("\nRuntime error ");
  ASSERT_NE(cut, std::string::npos) << result.Out.substr(0, 64);
  EXPECT_GT(cut, 0U);
  EXPECT_LT(cut, record.size());
  EXPECT_EQ(cut % 256, 0U) << "the record was cut inside a piece";
  EXPECT_TRUE(result.Out.compare(0, cut, record, 0, cut) == 0);
  const std::optional<Report> report = ParseReport(result.Out.substr(cut + 1));
  ASSERT_TRUE(report) << result.Out.substr(cut);
  EXPECT_EQ(report->Code, 216);
}

}  // namespace
}  // namespace unclist::testing
