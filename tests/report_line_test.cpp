// A promise seen from outside: the report after a fault signal never continues the line of
// a record that was being written, on a pipe and on a terminal. (That a long header's
// storage goes back when a short one replaces it is among the memory cases of
// process_test.cpp.)

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "run_filter.h"

namespace unclist::testing {
namespace {

const std::string Share = "\\\\srv\\data";

// A listing of count entries whose records are about recordLength bytes long.
std::string ListingOfRecords(std::size_t count, std::size_t recordLength) {
  const std::string directory = "\\" + std::string(recordLength / 2, 'd');
  std::string listing = Share + "\r\n" + directory + "\r\n";
  const std::string stem(recordLength - recordLength / 2 - Share.size() - 16, 'n');
  for (std::size_t i = 0; i < count; ++i) {
    listing += EntryLine(stem + std::to_string(i), "A", std::to_string(i)) + "\r\n";
  }
  return listing;
}

// The listing in an anonymous file, readable by path for as long as the object lives.
struct MemoryFile {
  int Descriptor = -1;
  explicit MemoryFile(const std::string& bytes) : Descriptor(::memfd_create("listing", 0)) {
    EXPECT_GE(Descriptor, 0);
    for (std::size_t done = 0; Descriptor >= 0 && done < bytes.size();) {
      const ssize_t written = ::write(Descriptor, bytes.data() + done, bytes.size() - done);
      if (written <= 0) {
        ADD_FAILURE() << "writing the listing";
        break;
      }
      done += static_cast<std::size_t>(written);
    }
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  ~MemoryFile() { ::close(Descriptor); }
  std::string Path() const {
    return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(Descriptor);
  }
};

// Where the report begins in out, checked to begin a line: at the start, or after an LF.
void ExpectReportBeginsALine(const std::string& out) {
  const std::size_t report = out.find("Runtime error ");
  ASSERT_NE(report, std::string::npos) << "no report in " << out.size() << " bytes";
  if (report != 0 && out[report - 1] != '\n') {
    const std::size_t line = out.rfind('\n', report - 1);
    const std::size_t start = line == std::string::npos ? 0 : line + 1;
    ADD_FAILURE() << "the report continues the line " << out.substr(start, report + 14 - start);
  }
}

// An action for WhenWaiting that sends a signal once the child has slept for 100 ms on
// end: blocked in its write, not a moment's wait at start-up (under an emulator, the
// emulator's own).
std::function<void(pid_t)> SignalOnceBlocked(int signal) {
  return [signal](pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int asleep = 0; asleep < 5 && std::chrono::steady_clock::now() < deadline;) {
      asleep = Sleeping(pid) ? asleep + 1 : 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, signal);
  };
}

// On a terminal a blocked write takes what the terminal holds and waits for room; the
// fault signal ends it there, the record cut. The report then begins on a line of its own.
TEST(ReportAfterSignal, BeginsALineAfterARecordCutOnATerminal) {
  const MemoryFile listing(ListingOfRecords(3000, 200));
  for (int trial = 0; trial < 3; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    RunOptions options;
    options.InputKind = Input::File;
    options.InputPath = listing.Path();
    options.OutputKind = Output::Terminal;
    options.HoldOutputUntilActed = true;
    options.OnWaiting = WhenWaiting{0, SignalOnceBlocked(SIGSEGV)};
    const RunResult result = RunFilter(options);
    EXPECT_TRUE(result.Acted);
    EXPECT_EQ(result.End, Exited(216));
    ExpectReportBeginsALine(result.Out);
  }
}

// Into a pipe drained as the program writes, the signal arrives at any point of a record
// of three pieces: before a piece, in its write(2), or as it has gone out.
TEST(ReportAfterSignal, BeginsALineWhereverTheSignalMeetsARecordOnAPipe) {
  const MemoryFile listing(ListingOfRecords(20000, 700));
  std::vector<std::string> command = UnclistCommand();
  std::vector<char*> argv;
  for (std::string& word : command) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    ASSERT_EQ(::lseek(listing.Descriptor, 0, SEEK_SET), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::dup2(listing.Descriptor, STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    // Small reads, so that the program waits on the pipe again and again; the signal goes
    // after a number of bytes that moves from trial to trial across a record's pieces.
    const std::size_t signalAfter = 64U * 1024U + static_cast<std::size_t>(trial) * 37U;
    std::string written;
    bool signalled = false;
    char buffer[256];
    for (ssize_t count = 0; (count = ::read(out[0], buffer, sizeof buffer)) > 0;) {
      written.append(buffer, static_cast<std::size_t>(count));
      if (!signalled && written.size() >= signalAfter) {
        ::kill(pid, SIGSEGV);
        signalled = true;
      }
    }
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(signalled) << "the program wrote only " << written.size() << " bytes";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 216);
    ExpectReportBeginsALine(written);
  }
}

}  // namespace
}  // namespace unclist::testing
