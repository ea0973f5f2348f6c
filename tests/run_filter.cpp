#include "run_filter.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

namespace unclist::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Every descriptor the parent makes is moved above the standard ones and marked
// close-on-exec, so the child inherits only what it is given on 0, 1 and 2, even when
// the test process itself was started with a standard descriptor closed.
int Lift(int descriptor) {
  if (descriptor < 0) {
    return descriptor;
  }
  const int lifted = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 10);
  ::close(descriptor);
  return lifted;
}

struct Descriptor {
  int Value = -1;
  Descriptor() = default;
  explicit Descriptor(int raw) : Value(raw) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Close(); }
  void Close() {
    if (Value >= 0) {
      ::close(Value);
      Value = -1;
    }
  }
  bool IsOpen() const { return Value >= 0; }
};

bool MakePipe(Descriptor& readEnd, Descriptor& writeEnd) {
  int ends[2];
  if (::pipe(ends) != 0) {
    return false;
  }
  readEnd.Value = Lift(ends[0]);
  writeEnd.Value = Lift(ends[1]);
  return readEnd.IsOpen() && writeEnd.IsOpen();
}

void SetNonBlocking(int descriptor) {
  const int flags = ::fcntl(descriptor, F_GETFL);
  ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);
}

// Bytes written into a pipe that its reader has not yet taken.
int Unread(int pipeEnd) {
  int count = 0;
  if (::ioctl(pipeEnd, FIONREAD, &count) != 0) {
    return 0;
  }
  return count;
}

bool AllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Parses strace output made with -s 0: "[pid ]name(fd, ""..., count) = result[ ERRNO (...)]".
std::vector<SystemCall> ParseTrace(const std::string& text) {
  std::vector<SystemCall> calls;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // strace pads the arguments before " = ", so the result follows the last ") ... = ".
    const std::size_t nameStart = line.find_first_not_of("0123456789 ");
    const std::size_t open = line.find('(');
    const std::size_t assign = line.rfind(" = ");
    const std::size_t equals = assign == std::string::npos ? assign : line.rfind(')', assign);
    if (nameStart == std::string::npos || open == std::string::npos || equals == std::string::npos ||
        nameStart >= open || open >= equals || line.find_first_not_of(' ', equals + 1) != assign + 1) {
      continue;
    }
    SystemCall call;
    call.Name = line.substr(nameStart, open - nameStart);
    if (call.Name != "read" && call.Name != "write") {
      continue;
    }
    const std::size_t firstComma = line.find(',', open);
    const std::size_t lastComma = line.rfind(", ", equals);
    if (firstComma == std::string::npos || lastComma == std::string::npos) {
      continue;
    }
    const std::string descriptor = line.substr(open + 1, firstComma - open - 1);
    const std::string count = line.substr(lastComma + 2, equals - lastComma - 2);
    std::string result = line.substr(assign + 3);
    result = result.substr(0, result.find(' '));
    if (!AllDigits(descriptor) || !AllDigits(count) ||
        !AllDigits(result.starts_with('-') ? result.substr(1) : result)) {
      continue;
    }
    call.Descriptor = std::stoi(descriptor);
    call.Count = static_cast<std::size_t>(std::stoull(count));
    call.Result = std::stoll(result);
    if (call.Descriptor <= 2) {
      calls.push_back(call);
    }
  }
  return calls;
}

// Everything the child does between fork and exec: only async-signal-safe calls.
[[noreturn]] void BecomeChild(const std::vector<char*>& argv, const std::vector<char*>& envp, int in,
                              bool closeIn, int out, bool closeOut, int err, int execReport,
                              const RunOptions& options) {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ}) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    if ((signal == SIGPIPE && options.IgnoreSigpipe) || (signal == SIGXFSZ && options.FileSizeLimit)) {
      action.sa_handler = SIG_IGN;
    }
    ::sigaction(signal, &action, nullptr);
  }
  bool placed = !options.OwnProcessGroup || ::setpgid(0, 0) == 0;
  if (closeIn) {
    ::close(STDIN_FILENO);
  } else {
    placed = placed && ::dup2(in, STDIN_FILENO) == STDIN_FILENO;
  }
  if (closeOut) {
    ::close(STDOUT_FILENO);
  } else {
    placed = placed && ::dup2(out, STDOUT_FILENO) == STDOUT_FILENO;
  }
  placed = placed && ::dup2(err, STDERR_FILENO) == STDERR_FILENO;
  if (options.AddressSpaceLimit) {
    const rlimit limit{*options.AddressSpaceLimit, *options.AddressSpaceLimit};
    placed = placed && ::setrlimit(RLIMIT_AS, &limit) == 0;
  }
  if (options.FileSizeLimit) {
    const rlimit limit{*options.FileSizeLimit, *options.FileSizeLimit};
    placed = placed && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  if (placed) {
    ::execve(argv[0], argv.data(), envp.data());
  }
  const int error = errno;
  [[maybe_unused]] const ssize_t reported = ::write(execReport, &error, sizeof error);
  ::_exit(127);
}

}  // namespace

ScratchDirectory::ScratchDirectory() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/unclist-process-XXXXXX";
  if (::mkdtemp(pattern.data()) != nullptr) {
    Path = pattern;
  }
}

ScratchDirectory::~ScratchDirectory() {
  if (Path.empty()) {
    return;
  }
  if (DIR* directory = ::opendir(Path.c_str())) {
    while (const dirent* entry = ::readdir(directory)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") {
        ::unlink((Path + "/" + name).c_str());
      }
    }
    ::closedir(directory);
  }
  ::rmdir(Path.c_str());
}

std::string ScratchDirectory::Write(const std::string& name, const std::string& bytes) const {
  const std::string path = Path + "/" + name;
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  stream.close();
  EXPECT_FALSE(Path.empty() || !stream) << "writing " << path;
  return path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << stream.rdbuf();
  return bytes.str();
}

char ProcessState(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t closeParen = stat.rfind(')');
  return closeParen != std::string::npos && closeParen + 2 < stat.size() ? stat[closeParen + 2] : '?';
}

bool Sleeping(pid_t pid) { return ProcessState(pid) == 'S'; }

std::size_t StatusMemory(pid_t pid, const std::string& field) {
  std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
  const std::string label = field + ":";
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(label)) {
      return static_cast<std::size_t>(std::stoull(line.substr(label.size()))) * 1024U;  // in kB
    }
  }
  return 0;
}

Ending Exited(int status) { return {Ending::Kind::Exited, status}; }
Ending KilledBy(int signal) { return {Ending::Kind::Signalled, signal}; }

std::ostream& operator<<(std::ostream& stream, const Ending& ending) {
  switch (ending.How) {
    case Ending::Kind::Exited: return stream << "exit status " << ending.Value;
    case Ending::Kind::Signalled:
      return stream << "killed by signal " << ending.Value << " (" << ::strsignal(ending.Value) << ")";
    case Ending::Kind::TimedOut: return stream << "timed out (killed)";
    case Ending::Kind::NotRun: return stream << "not run";
  }
  return stream;
}

std::vector<SystemCall> RunResult::CallsOf(const std::string& name, int descriptor) const {
  std::vector<SystemCall> selected;
  for (const SystemCall& call : Calls) {
    if (call.Name == name && call.Descriptor == descriptor) {
      selected.push_back(call);
    }
  }
  return selected;
}

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream directories(path != nullptr ? path : "/usr/bin:/bin");
  std::string directory;
  while (std::getline(directories, directory, ':')) {
    const std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

bool StraceWorks() {
  static const bool works = [] {
    const std::string strace = FindProgram("strace");
    const std::string truth = FindProgram("true");
    if (strace.empty() || truth.empty()) {
      return false;
    }
    RunOptions options;
    options.ExpectEmptyStderr = false;
    const RunResult result = RunCommand({strace, "-qq", "-o", "/dev/null", truth}, options);
    return result.End == Exited(0) && result.Err.empty();
  }();
  return works;
}

void SignalChild(pid_t child, int signal) {
  if (child <= 0) {
    ADD_FAILURE() << "refused to send signal " << signal << " to pid " << child << ": no child of the test";
    return;
  }
  ::kill(child, signal);
}

std::function<void(pid_t)> SendSignal(int signal) {
  return [signal](pid_t child) { SignalChild(child, signal); };
}

std::string EntryLine(const std::string& name, const std::string& attributes, const std::string& size) {
  return "  " + name + "    " + attributes + "     " + size + "  Mon Dec 21 09:12:40 2026";
}

namespace {

// The emulator's command words, separated by single spaces; none when the suite runs a
// program built for this machine.
std::vector<std::string> EmulatorWords() {
  std::vector<std::string> command;
#ifdef UNCLIST_EMULATOR
  std::istringstream words(UNCLIST_EMULATOR);
  for (std::string word; words >> word;) {
    command.push_back(word);
  }
#endif
  return command;
}

}  // namespace

std::vector<std::string> UnclistCommand() {
  std::vector<std::string> command = EmulatorWords();
  command.emplace_back(UNCLIST_BINARY);
  return command;
}

std::vector<std::string> ProgramCommand(const std::string& program) {
  std::vector<std::string> command = EmulatorWords();
  command.push_back(std::string(UNCLIST_PROGRAM_DIR) + "/" + program);
  return command;
}

RunResult RunFilter(const RunOptions& options) { return RunCommand(UnclistCommand(), options); }

namespace {

// One run of a child, in the order of its steps: the command and its environment (made
// with the run), standard input, standard output, the start, the watch that feeds,
// drains and acts until the child has ended, and the collection of what it left. A step
// that cannot be made says why in Result.Problem and gives false.
struct Run {
  const RunOptions& Options;
  RunResult Result;
  ScratchDirectory Scratch;
  std::string TracePath;
  std::string OutputPath;
  std::vector<std::string> Arguments;
  std::vector<std::string> Environment;
  std::vector<InputStep> Steps;

  Descriptor ChildIn;
  Descriptor Feed;  // the parent's end of an input pipe
  bool CloseIn = false;
  Descriptor ChildOut;
  Descriptor Drain;  // the parent's end of an output pipe or of the terminal
  bool CloseOut = false;
  Descriptor Err;

  pid_t Child = -1;
  int Status = 0;
  bool Reaped = false;

  // The watch's state of the input.
  std::size_t Step = 0;  // the next step to start
  std::string Pending;   // bytes of the started step not yet written
  std::size_t PendingAt = 0;
  bool ActionDone = false;

  Run(const std::vector<std::string>& command, const RunOptions& options);
  bool SetUpInput();
  bool SetUpOutput();
  bool Start();
  void Watch();
  void Collect();

 private:
  bool Fail(const std::string& problem) {
    Result.Problem = problem;
    return false;
  }
  bool AllInputWritten() const { return Step == Steps.size() && PendingAt == Pending.size(); }
  void AbandonInput();
  bool FeedInput();
  bool ActWhenWaiting();
  void TakeOutput(const pollfd* watched, nfds_t count);
  bool Reap(int flags);
};

Run::Run(const std::vector<std::string>& command, const RunOptions& options) : Options(options) {
  if (Scratch.Path.empty()) {
    Fail("no scratch directory");
    return;
  }
  TracePath = Scratch.Path + "/trace";
  OutputPath = Scratch.Path + "/output";
  if (options.Tracing != Trace::None) {
    if (options.OnWaiting) {
      Fail("a traced child cannot be acted on: its pid is strace's");
      return;
    }
    Arguments = {FindProgram("strace"),
                 "-f",
                 "-qq",
                 "-s",
                 "0",
                 "-e",
                 options.Tracing == Trace::Writes ? "trace=write" : "trace=read,write",
                 "-e",
                 "signal=none",
                 "-o",
                 TracePath};
  }
  Arguments.insert(Arguments.end(), command.begin(), command.end());

  // The child's environment is the test's own, except that a sanitized program under
  // strace has to do without the leak checker, which cannot work under ptrace.
  for (char** variable = environ; *variable != nullptr; ++variable) {
    Environment.emplace_back(*variable);
  }
#ifdef UNCLIST_SANITIZED
  if (options.Tracing != Trace::None) {
    bool found = false;
    for (std::string& variable : Environment) {
      if (variable.starts_with("ASAN_OPTIONS=")) {
        variable += ":detect_leaks=0";
        found = true;
      }
    }
    if (!found) {
      Environment.emplace_back("ASAN_OPTIONS=detect_leaks=0");
    }
  }
#endif

  Steps = options.Steps;
  if (Steps.empty() && !options.InputBytes.empty()) {
    Steps.push_back({options.InputBytes, 0});
  }
  ActionDone = !options.OnWaiting;
}

// Descriptor 0.
bool Run::SetUpInput() {
  switch (Options.InputKind) {
    case Input::Pipe:
    case Input::NonBlockingPipe:
      if (!MakePipe(ChildIn, Feed)) {
        return Fail("pipe for input");
      }
      break;
    case Input::File: ChildIn.Value = Lift(::open(Options.InputPath.c_str(), O_RDONLY)); break;
    case Input::Closed: CloseIn = true; break;
    case Input::Directory: ChildIn.Value = Lift(::open(Scratch.Path.c_str(), O_RDONLY | O_DIRECTORY)); break;
    case Input::WriteOnly: ChildIn.Value = Lift(::open("/dev/null", O_WRONLY)); break;
  }
  if (!CloseIn && !ChildIn.IsOpen()) {
    return Fail("descriptor 0 for the child");
  }
  if (Options.InputKind == Input::NonBlockingPipe) {
    for (const InputStep& step : Steps) {
      if (::write(Feed.Value, step.Bytes.data(), step.Bytes.size()) !=
          static_cast<ssize_t>(step.Bytes.size())) {
        return Fail("prefilling the non-blocking input");
      }
    }
    Steps.clear();
    SetNonBlocking(ChildIn.Value);
  }
  return true;
}

// Descriptor 1.
bool Run::SetUpOutput() {
  switch (Options.OutputKind) {
    case Output::Pipe:
      if (!MakePipe(Drain, ChildOut)) {
        return Fail("pipe for output");
      }
      if (Options.OutputPipeCapacity != 0 &&
          ::fcntl(ChildOut.Value, F_SETPIPE_SZ, static_cast<int>(Options.OutputPipeCapacity)) < 0) {
        return Fail("setting the output pipe's capacity");
      }
      break;
    case Output::ReaderGone:
      if (!MakePipe(Drain, ChildOut)) {
        return Fail("pipe for output");
      }
      Drain.Close();
      break;
    case Output::File:
      ChildOut.Value = Lift(::open(OutputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
      break;
    case Output::DevFull: ChildOut.Value = Lift(::open("/dev/full", O_WRONLY)); break;
    case Output::Closed: CloseOut = true; break;
    case Output::Terminal: {
      Drain.Value = Lift(::posix_openpt(O_RDWR | O_NOCTTY));
      if (!Drain.IsOpen() || ::grantpt(Drain.Value) != 0 || ::unlockpt(Drain.Value) != 0) {
        return Fail("pseudo-terminal");
      }
      const char* slaveName = ::ptsname(Drain.Value);
      if (slaveName != nullptr) {
        ChildOut.Value = Lift(::open(slaveName, O_RDWR | O_NOCTTY));
      }
      termios attributes{};
      if (!ChildOut.IsOpen() || ::tcgetattr(ChildOut.Value, &attributes) != 0) {
        return Fail("pseudo-terminal slave");
      }
      ::cfmakeraw(&attributes);
      ::tcsetattr(ChildOut.Value, TCSANOW, &attributes);
      break;
    }
  }
  if (!CloseOut && !ChildOut.IsOpen()) {
    return Fail("descriptor 1 for the child");
  }
  return true;
}

bool Run::Start() {
  Descriptor childErr;
  Descriptor execReportRead;
  Descriptor execReport;
  if (!MakePipe(Err, childErr) || !MakePipe(execReportRead, execReport)) {
    return Fail("pipes for stderr");
  }
  std::vector<char*> argv;
  for (std::string& argument : Arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& variable : Environment) {
    envp.push_back(variable.data());
  }
  envp.push_back(nullptr);

  Child = ::fork();
  if (Child < 0) {
    return Fail("fork");
  }
  if (Child == 0) {
    BecomeChild(argv, envp, ChildIn.Value, CloseIn, ChildOut.Value, CloseOut, childErr.Value,
                execReport.Value, Options);
  }
  ChildIn.Close();
  ChildOut.Close();
  execReport.Close();
  // The report pipe closes at the exec, or carries the error of a failed one: from here
  // on the child runs the command, not a copy of this process. A child that could not
  // start is reaped at once, and the run ends with why; it has no status of the command.
  int execError = 0;
  ssize_t got = 0;
  do {
    got = ::read(execReportRead.Value, &execError, sizeof execError);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof execError)) {
    Reap(0);
    return Fail("could not start " + Arguments[0] + ": " + std::strerror(execError));
  }
  if (Feed.IsOpen()) {
    SetNonBlocking(Feed.Value);
  }
  return true;
}

bool Run::Reap(int flags) {
  if (!Reaped && ::waitpid(Child, &Status, flags) == Child) {
    Reaped = true;
  }
  return Reaped;
}

// The child is gone or has closed its input: what was not written is counted, not sent.
void Run::AbandonInput() {
  Result.InputUnsent += Pending.size() - PendingAt;
  for (; Step < Steps.size(); ++Step) {
    Result.InputUnsent += Steps[Step].Bytes.size();
  }
  Pending.clear();
  PendingAt = 0;
  Feed.Close();
}

// Writes what the input steps allow; gives true when a condition that no descriptor
// signals is awaited.
bool Run::FeedInput() {
  if (!Feed.IsOpen() || Options.InputKind == Input::NonBlockingPipe) {
    return false;  // a non-blocking input stays open and is fed before the start
  }
  if (Reaped) {
    AbandonInput();
    return false;
  }
  bool polling = false;
  while (PendingAt == Pending.size() && Step < Steps.size()) {
    const InputStep& next = Steps[Step];
    if (Result.Out.size() < next.AfterOutputBytes) {
      break;
    }
    if (Options.OneReadPerStep && Step > 0 && Unread(Feed.Value) > 0) {
      polling = true;
      break;
    }
    Pending = next.Bytes;
    PendingAt = 0;
    ++Step;
  }
  while (PendingAt < Pending.size()) {
    const ssize_t written = ::write(Feed.Value, Pending.data() + PendingAt, Pending.size() - PendingAt);
    if (written > 0) {
      PendingAt += static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written < 0 && errno == EPIPE) {
      AbandonInput();
    }
    break;  // EAGAIN: wait for room
  }
  if (Options.OneReadPerStep && !AllInputWritten()) {
    polling = true;  // the next step waits for the child to read this one
  }
  if (Feed.IsOpen() && AllInputWritten() && ActionDone) {
    Feed.Close();
  }
  return polling;
}

// Runs the action once its conditions hold; gives true while they are awaited.
bool Run::ActWhenWaiting() {
  if (ActionDone || Reaped) {
    return false;
  }
  if (Result.Out.size() < Options.OnWaiting->AfterOutputBytes || !AllInputWritten()) {
    return false;
  }
  if ((Feed.IsOpen() && Unread(Feed.Value) != 0) || !Sleeping(Child)) {
    return true;
  }
  Options.OnWaiting->Action(Child);
  ActionDone = true;
  Result.Acted = true;
  return false;
}

void Run::TakeOutput(const pollfd* watched, nfds_t count) {
  char buffer[65536];
  const auto take = [&buffer](Descriptor& descriptor, std::string& into) {
    for (;;) {
      const ssize_t got = ::read(descriptor.Value, buffer, sizeof buffer);
      if (got > 0) {
        into.append(buffer, static_cast<std::size_t>(got));
        if (static_cast<std::size_t>(got) < sizeof buffer) {
          return;
        }
        continue;
      }
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got < 0 && errno == EAGAIN) {
        return;
      }
      descriptor.Close();  // end of file, or EIO on a terminal master whose slave is gone
      return;
    }
  };
  for (nfds_t i = 0; i < count; ++i) {
    if ((watched[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
      continue;
    }
    if (Drain.IsOpen() && watched[i].fd == Drain.Value) {
      take(Drain, Result.Out);
    } else if (Err.IsOpen() && watched[i].fd == Err.Value) {
      take(Err, Result.Err);
    }
  }
}

// Feeds, drains and acts until the child has ended and its output is read, or the
// deadline has passed and the child is killed.
void Run::Watch() {
  const Clock::time_point deadline = Clock::now() + Options.Timeout;
  for (;;) {
    if (Options.SamplePeakResident && !Reap(WNOHANG)) {
      const std::size_t peak = StatusMemory(Child, "VmHWM");
      Result.PeakResidentBytes = peak > Result.PeakResidentBytes ? peak : Result.PeakResidentBytes;
    }
    Reap(WNOHANG);
    const bool feeding = FeedInput();
    const bool acting = ActWhenWaiting();
    if (Reaped && !Drain.IsOpen() && !Err.IsOpen()) {
      return;
    }
    if (Clock::now() >= deadline) {
      if (!Reaped) {
        SignalChild(Child, SIGKILL);
        Reap(0);
      }
      Result.End.How = Ending::Kind::TimedOut;
      Result.Problem = "the child did not finish in time";
      if (Step < Steps.size()) {
        Result.Problem += "; input step " + std::to_string(Step) + " still waited for " +
                          std::to_string(Steps[Step].AfterOutputBytes) + " bytes of output, having " +
                          std::to_string(Result.Out.size());
      }
      if (!ActionDone) {
        Result.Problem += "; the action on the waiting child never ran";
      }
      return;
    }

    pollfd watched[3];
    nfds_t count = 0;
    const auto watch = [&](const Descriptor& descriptor, short events) {
      if (descriptor.IsOpen()) {
        watched[count++] = pollfd{descriptor.Value, events, 0};
      }
    };
    // Output held back until the action has run is left in the pipe or terminal, so
    // that the child blocks writing it.
    if (!Options.HoldOutputUntilActed || ActionDone) {
      watch(Drain, POLLIN);
    }
    watch(Err, POLLIN);
    if (Feed.IsOpen() && PendingAt < Pending.size()) {
      watch(Feed, POLLOUT);
    }
    // Descriptors wake the loop for output and room; the child's end and the conditions
    // without a descriptor are looked at again after a short while.
    const bool waitingForExit = !Drain.IsOpen() && !Err.IsOpen();
    const long nanoseconds = feeding || acting ? 100'000L : waitingForExit ? 1'000'000L : 20'000'000L;
    const timespec pause{0, nanoseconds};
    ::ppoll(watched, count, &pause, nullptr);
    TakeOutput(watched, count);
  }
}

void Run::Collect() {
  if (Result.End.How != Ending::Kind::TimedOut) {
    if (WIFEXITED(Status)) {
      Result.End = Exited(WEXITSTATUS(Status));
    } else if (WIFSIGNALED(Status)) {
      Result.End = KilledBy(WTERMSIG(Status));
    }
  }
  if (Options.OutputKind == Output::File) {
    Result.Out = ReadFile(OutputPath);
  }
  if (Options.Tracing != Trace::None) {
    Result.Calls = ParseTrace(ReadFile(TracePath));
  }
  if (!ActionDone && Result.End.How != Ending::Kind::TimedOut && Result.Problem.empty()) {
    Result.Problem = "the child ended before the action on it could run";
  }
}

}  // namespace

RunResult RunCommand(const std::vector<std::string>& command, const RunOptions& options) {
  // A child that goes away while input is still being fed must not kill the test.
  ::signal(SIGPIPE, SIG_IGN);
  Run run(command, options);
  if (run.Result.Problem.empty() && run.SetUpInput() && run.SetUpOutput() && run.Start()) {
    run.Watch();
    run.Collect();
  }
  if (!run.Result.Problem.empty()) {
    ADD_FAILURE() << "running " << command[0] << ": " << run.Result.Problem;
  }
  if (options.ExpectEmptyStderr && !run.Result.Err.empty()) {
    ADD_FAILURE() << command[0] << " wrote to standard error:\n" << run.Result.Err;
  }
  return std::move(run.Result);
}

}  // namespace unclist::testing
