// Runs the built unclist as a child process and gives back what the outside world saw:
// the bytes on its standard output and standard error, and how it ended.
//
// Every descriptor the child gets is chosen here (a pipe fed with scripted input, a file,
// a directory, a closed descriptor, /dev/full, a pipe without reader, a pseudo-terminal),
// and the parent interleaves feeding, reading and waiting with poll(2), so neither side
// can block the other. Every wait has a deadline: a child that hangs is killed and the
// run reports a timeout instead of hanging the suite.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace unclist::testing {

// What the child finds on descriptor 0.
enum class Input {
  Pipe,             // a pipe carrying the steps' bytes, closed after the last one
  File,             // RunOptions::InputPath, opened for reading
  Closed,           // not open
  Directory,        // a directory opened for reading
  WriteOnly,        // /dev/null opened for writing only
  NonBlockingPipe,  // a pipe in O_NONBLOCK mode holding the steps' bytes before the child
                    // starts; its write end stays open, so once drained a read finds no data
};

// What the child finds on descriptor 1.
enum class Output {
  Pipe,        // a pipe read into RunResult::Out
  File,        // a fresh regular file, read into RunResult::Out after the child ended
  DevFull,     // /dev/full
  Closed,      // not open
  ReaderGone,  // a pipe whose read end was closed before the child started
  Terminal,    // the slave of a pseudo-terminal in raw mode; the master is read into Out
};

// Which system calls of the child are recorded, through strace.
enum class Trace { None, Writes, ReadsAndWrites };

// One part of the input. It is written once its conditions hold.
struct InputStep {
  std::string Bytes;
  std::size_t AfterOutputBytes = 0;  // standard output holds at least this many bytes
};

// Something done to the child once standard output holds AfterOutputBytes bytes, every
// input step has been written and read, and the child sleeps in a blocking call. The
// input stays open until then.
struct WhenWaiting {
  std::size_t AfterOutputBytes = 0;
  std::function<void(pid_t)> Action;
};

struct RunOptions {
  // Shorthand for a single step that waits for nothing; used when Steps is empty.
  std::string InputBytes;
  std::vector<InputStep> Steps;
  Input InputKind = Input::Pipe;
  std::string InputPath;  // for Input::File
  // Each step also waits until the child has read every byte of the steps before it, so
  // that every step reaches the child in a read of its own.
  bool OneReadPerStep = false;

  Output OutputKind = Output::Pipe;
  std::size_t OutputPipeCapacity = 0;  // for Output::Pipe: F_SETPIPE_SZ, 0 for the default
  // Descriptor 1 is not read until the OnWaiting action has run, so the child blocks on
  // it once the pipe or terminal is full.
  bool HoldOutputUntilActed = false;
  // The child leads a process group of its own, in the test's session, so that the stop
  // signals of job control stop it whatever group the test runs in.
  bool OwnProcessGroup = false;
  // The child's peak resident memory is sampled while it runs (RunResult::PeakResidentBytes).
  bool SamplePeakResident = false;

  bool IgnoreSigpipe = false;               // SIGPIPE ignored in the child, else default
  std::optional<rlim_t> AddressSpaceLimit;  // RLIMIT_AS in the child
  std::optional<rlim_t> FileSizeLimit;      // RLIMIT_FSIZE, with SIGXFSZ ignored

  std::optional<WhenWaiting> OnWaiting;  // not together with tracing
  Trace Tracing = Trace::None;

  std::chrono::milliseconds Timeout{60000};
  bool ExpectEmptyStderr = true;  // adds a test failure when the child wrote to stderr
};

// How the child ended.
struct Ending {
  enum class Kind { Exited, Signalled, TimedOut, NotRun };
  Kind How = Kind::NotRun;
  int Value = 0;  // exit status or signal number
  friend bool operator==(const Ending&, const Ending&) = default;
};
Ending Exited(int status);
Ending KilledBy(int signal);
std::ostream& operator<<(std::ostream& stream, const Ending& ending);

// One traced call on descriptor 0, 1 or 2.
struct SystemCall {
  std::string Name;  // "read" or "write"
  int Descriptor = -1;
  std::size_t Count = 0;  // the byte count asked for
  long long Result = 0;   // the returned value, -1 for an error
};

struct RunResult {
  std::string Out;
  std::string Err;
  Ending End;
  std::vector<SystemCall> Calls;      // with RunOptions::Tracing, in the order made
  std::size_t InputUnsent = 0;        // input bytes left unwritten because the child went away
  bool Acted = false;                 // the WhenWaiting action ran
  std::size_t PeakResidentBytes = 0;  // with RunOptions::SamplePeakResident: the child's VmHWM
  std::string Problem;                // why the run could not be made or finished as asked

  // The traced calls of one kind on one descriptor.
  std::vector<SystemCall> CallsOf(const std::string& name, int descriptor) const;
};

// The command that starts the unclist binary under test: the binary itself, behind the
// emulator's command words when the suite runs a cross-built program under emulation.
std::vector<std::string> UnclistCommand();

// The command that starts a program of the project built beside unclist, such as
// "unclist-clean", behind the emulator's command words as UnclistCommand is.
std::vector<std::string> ProgramCommand(const std::string& program);

// Runs the unclist binary under test.
RunResult RunFilter(const RunOptions& options);

// Runs any program (argv[0] a path) the same way.
RunResult RunCommand(const std::vector<std::string>& argv, const RunOptions& options);

// The path of an executable found on PATH, or empty.
std::string FindProgram(const std::string& name);

// Whether strace is installed and allowed to trace a child here.
bool StraceWorks();

// The state letter of a process in /proc/<pid>/stat (S sleeping, T stopped, ...), or ?.
char ProcessState(pid_t pid);

// Whether the process sleeps in a blocking call: state S.
bool Sleeping(pid_t pid);

// A memory figure of /proc/<pid>/status, in bytes: VmHWM, the peak resident memory of the
// program the process runs now (unlike wait4's figure, it does not count what the test
// process held when it forked the child), or VmSize, its address space; 0 once it is gone.
std::size_t StatusMemory(pid_t pid, const std::string& field);

// The bytes of a file; empty when it cannot be read (a /proc file of a process that is gone).
std::string ReadFile(const std::string& path);

// A scratch directory in $TMPDIR or /tmp, removed with the files in it; Path is empty
// when it could not be made.
struct ScratchDirectory {
  std::string Path;
  ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  ~ScratchDirectory();
  // Writes a file of the given bytes in the directory and gives its path; a test failure
  // when it cannot.
  std::string Write(const std::string& name, const std::string& bytes) const;
};

// Sends a signal to a child that this test process started and has not yet waited for:
// the only way the tests signal a process. A pid of 0 or less, which would name a process
// group or every process, is refused as a test failure.
void SignalChild(pid_t child, int signal);

// An action for WhenWaiting that sends a signal to the child.
std::function<void(pid_t)> SendSignal(int signal);

// The width of the date field that ends every entry line.
inline constexpr std::size_t TrailingDateLength = 26;

// An entry line in the listing's layout: two spaces, the name, the attribute word, the
// size digits, and the 26-byte date field.
std::string EntryLine(const std::string& name, const std::string& attributes, const std::string& size);

}  // namespace unclist::testing
