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

// A scratch directory for the run's files, removed with everything in it.
struct ScratchDirectory {
  std::string Path;
  ScratchDirectory() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/unclist-process-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) {
      Path = pattern;
    }
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  ~ScratchDirectory() {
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
};

std::string ReadWholeFile(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << stream.rdbuf();
  return bytes.str();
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
  bool placed = true;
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

bool Sleeping(pid_t pid) {
  const std::string stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t closeParen = stat.rfind(')');
  return closeParen != std::string::npos && closeParen + 2 < stat.size() && stat[closeParen + 2] == 'S';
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

std::function<void(pid_t)> SendSignal(int signal) {
  return [signal](pid_t pid) { ::kill(pid, signal); };
}

std::string EntryLine(const std::string& name, const std::string& attributes, const std::string& size) {
  return "  " + name + "    " + attributes + "     " + size + "  Mon Dec 21 09:12:40 2026";
}

std::vector<std::string> UnclistCommand() {
  std::vector<std::string> command;
#ifdef UNCLIST_EMULATOR
  // The emulator's command words, separated by single spaces.
  std::istringstream words(UNCLIST_EMULATOR);
  for (std::string word; words >> word;) {
    command.push_back(word);
  }
#endif
  command.emplace_back(UNCLIST_BINARY);
  return command;
}

RunResult RunFilter(const RunOptions& options) { return RunCommand(UnclistCommand(), options); }

RunResult RunCommand(const std::vector<std::string>& command, const RunOptions& options) {
  // A child that goes away while input is still being fed must not kill the test.
  ::signal(SIGPIPE, SIG_IGN);

  RunResult result;
  ScratchDirectory scratch;
  if (scratch.Path.empty()) {
    result.Problem = "no scratch directory";
    return result;
  }
  const std::string tracePath = scratch.Path + "/trace";
  const std::string outputPath = scratch.Path + "/output";

  std::vector<std::string> arguments;
  if (options.Tracing != Trace::None) {
    if (options.OnWaiting) {
      result.Problem = "a traced child cannot be acted on: its pid is strace's";
      return result;
    }
    arguments = {FindProgram("strace"),
                 "-f",
                 "-qq",
                 "-s",
                 "0",
                 "-e",
                 options.Tracing == Trace::Writes ? "trace=write" : "trace=read,write",
                 "-e",
                 "signal=none",
                 "-o",
                 tracePath};
  }
  arguments.insert(arguments.end(), command.begin(), command.end());
  std::vector<char*> argv;
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);

  // The child's environment is the test's own, except that a sanitized program under
  // strace has to do without the leak checker, which cannot work under ptrace.
  std::vector<std::string> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    environment.emplace_back(*variable);
  }
#ifdef UNCLIST_SANITIZED
  if (options.Tracing != Trace::None) {
    bool found = false;
    for (std::string& variable : environment) {
      if (variable.starts_with("ASAN_OPTIONS=")) {
        variable += ":detect_leaks=0";
        found = true;
      }
    }
    if (!found) {
      environment.emplace_back("ASAN_OPTIONS=detect_leaks=0");
    }
  }
#endif
  std::vector<char*> envp;
  for (std::string& variable : environment) {
    envp.push_back(variable.data());
  }
  envp.push_back(nullptr);

  std::vector<InputStep> steps = options.Steps;
  if (steps.empty() && !options.InputBytes.empty()) {
    steps.push_back({options.InputBytes, 0});
  }

  // Descriptor 0.
  Descriptor childIn;
  Descriptor feed;  // the parent's end of an input pipe
  bool closeIn = false;
  switch (options.InputKind) {
    case Input::Pipe:
    case Input::NonBlockingPipe:
      if (!MakePipe(childIn, feed)) {
        result.Problem = "pipe for input";
        return result;
      }
      break;
    case Input::File: childIn.Value = Lift(::open(options.InputPath.c_str(), O_RDONLY)); break;
    case Input::Closed: closeIn = true; break;
    case Input::Directory: childIn.Value = Lift(::open(scratch.Path.c_str(), O_RDONLY | O_DIRECTORY)); break;
    case Input::WriteOnly: childIn.Value = Lift(::open("/dev/null", O_WRONLY)); break;
  }
  if (!closeIn && !childIn.IsOpen()) {
    result.Problem = "descriptor 0 for the child";
    return result;
  }
  if (options.InputKind == Input::NonBlockingPipe) {
    for (const InputStep& step : steps) {
      if (::write(feed.Value, step.Bytes.data(), step.Bytes.size()) !=
          static_cast<ssize_t>(step.Bytes.size())) {
        result.Problem = "prefilling the non-blocking input";
        return result;
      }
    }
    steps.clear();
    SetNonBlocking(childIn.Value);
  }

  // Descriptor 1.
  Descriptor childOut;
  Descriptor drain;  // the parent's end of an output pipe or of the terminal
  bool closeOut = false;
  switch (options.OutputKind) {
    case Output::Pipe:
      if (!MakePipe(drain, childOut)) {
        result.Problem = "pipe for output";
        return result;
      }
      break;
    case Output::ReaderGone:
      if (!MakePipe(drain, childOut)) {
        result.Problem = "pipe for output";
        return result;
      }
      drain.Close();
      break;
    case Output::File:
      childOut.Value = Lift(::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
      break;
    case Output::DevFull: childOut.Value = Lift(::open("/dev/full", O_WRONLY)); break;
    case Output::Closed: closeOut = true; break;
    case Output::Terminal: {
      drain.Value = Lift(::posix_openpt(O_RDWR | O_NOCTTY));
      if (!drain.IsOpen() || ::grantpt(drain.Value) != 0 || ::unlockpt(drain.Value) != 0) {
        result.Problem = "pseudo-terminal";
        return result;
      }
      const char* slaveName = ::ptsname(drain.Value);
      if (slaveName != nullptr) {
        childOut.Value = Lift(::open(slaveName, O_RDWR | O_NOCTTY));
      }
      termios attributes{};
      if (!childOut.IsOpen() || ::tcgetattr(childOut.Value, &attributes) != 0) {
        result.Problem = "pseudo-terminal slave";
        return result;
      }
      ::cfmakeraw(&attributes);
      ::tcsetattr(childOut.Value, TCSANOW, &attributes);
      break;
    }
  }
  if (!closeOut && !childOut.IsOpen()) {
    result.Problem = "descriptor 1 for the child";
    return result;
  }

  Descriptor childErr;
  Descriptor err;
  Descriptor execReportRead;
  Descriptor execReport;
  if (!MakePipe(err, childErr) || !MakePipe(execReportRead, execReport)) {
    result.Problem = "pipes for stderr";
    return result;
  }

  const pid_t pid = ::fork();
  if (pid < 0) {
    result.Problem = "fork";
    return result;
  }
  if (pid == 0) {
    BecomeChild(argv, envp, childIn.Value, closeIn, childOut.Value, closeOut, childErr.Value,
                execReport.Value, options);
  }
  childIn.Close();
  childOut.Close();
  childErr.Close();
  execReport.Close();
  if (feed.IsOpen()) {
    SetNonBlocking(feed.Value);
  }

  const Clock::time_point deadline = Clock::now() + options.Timeout;
  std::size_t step = 0;  // the next step to start
  std::string pending;   // bytes of the started step not yet written
  std::size_t pendingAt = 0;
  bool acted = !options.OnWaiting;
  bool reaped = false;
  int status = 0;
  const bool keepFeedOpen = options.InputKind == Input::NonBlockingPipe;

  // The child is gone or has closed its input: what was not written is counted, not sent.
  const auto abandonInput = [&] {
    result.InputUnsent += pending.size() - pendingAt;
    for (; step < steps.size(); ++step) {
      result.InputUnsent += steps[step].Bytes.size();
    }
    pending.clear();
    pendingAt = 0;
    feed.Close();
  };

  for (;;) {
    if (!reaped && ::waitpid(pid, &status, WNOHANG) == pid) {
      reaped = true;
    }
    bool pollingCondition = false;  // a condition that no descriptor signals is awaited

    if (feed.IsOpen() && !keepFeedOpen) {
      if (reaped) {
        abandonInput();
      } else {
        while (pendingAt == pending.size() && step < steps.size()) {
          const InputStep& next = steps[step];
          if (result.Out.size() < next.AfterOutputBytes) {
            break;
          }
          if (options.OneReadPerStep && step > 0 && Unread(feed.Value) > 0) {
            pollingCondition = true;
            break;
          }
          pending = next.Bytes;
          pendingAt = 0;
          ++step;
        }
        while (pendingAt < pending.size()) {
          const ssize_t written = ::write(feed.Value, pending.data() + pendingAt, pending.size() - pendingAt);
          if (written > 0) {
            pendingAt += static_cast<std::size_t>(written);
            continue;
          }
          if (written < 0 && errno == EINTR) {
            continue;
          }
          if (written < 0 && errno == EPIPE) {
            abandonInput();
          }
          break;  // EAGAIN: wait for room
        }
        const bool allWritten = step == steps.size() && pendingAt == pending.size();
        if (options.OneReadPerStep && !allWritten) {
          pollingCondition = true;  // the next step waits for the child to read this one
        }
        if (feed.IsOpen() && allWritten && acted) {
          feed.Close();
        }
      }
    }

    if (!acted && !reaped) {
      const bool allWritten = step == steps.size() && pendingAt == pending.size();
      if (result.Out.size() >= options.OnWaiting->AfterOutputBytes && allWritten) {
        if ((!feed.IsOpen() || Unread(feed.Value) == 0) && Sleeping(pid)) {
          options.OnWaiting->Action(pid);
          acted = true;
          result.Acted = true;
        } else {
          pollingCondition = true;
        }
      }
    }

    if (reaped && !drain.IsOpen() && !err.IsOpen()) {
      break;
    }
    if (Clock::now() >= deadline) {
      if (!reaped) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
      }
      result.End.How = Ending::Kind::TimedOut;
      result.Problem = "the child did not finish in time";
      if (step < steps.size()) {
        result.Problem += "; input step " + std::to_string(step) + " still waited for " +
                          std::to_string(steps[step].AfterOutputBytes) + " bytes of output, having " +
                          std::to_string(result.Out.size());
      }
      if (!acted) {
        result.Problem += "; the action on the waiting child never ran";
      }
      break;
    }

    pollfd watched[3];
    nfds_t count = 0;
    const auto watch = [&](const Descriptor& descriptor, short events) {
      if (descriptor.IsOpen()) {
        watched[count++] = pollfd{descriptor.Value, events, 0};
      }
    };
    watch(drain, POLLIN);
    watch(err, POLLIN);
    if (feed.IsOpen() && pendingAt < pending.size()) {
      watch(feed, POLLOUT);
    }
    // Descriptors wake the loop for output and room; the child's end and the conditions
    // without a descriptor are looked at again after a short while.
    const bool waitingForExit = !drain.IsOpen() && !err.IsOpen();
    const long nanoseconds = pollingCondition ? 100'000L : waitingForExit ? 1'000'000L : 20'000'000L;
    const timespec pause{0, nanoseconds};
    ::ppoll(watched, count, &pause, nullptr);

    char buffer[65536];
    const auto take = [&](Descriptor& descriptor, std::string& into) {
      if (!descriptor.IsOpen()) {
        return;
      }
      for (;;) {
        const ssize_t got = ::read(descriptor.Value, buffer, sizeof buffer);
        if (got > 0) {
          into.append(buffer, static_cast<std::size_t>(got));
          if (static_cast<std::size_t>(got) < sizeof buffer) {
            return;
          }
          continue;
        }
        if (got < 0 && (errno == EINTR)) {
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
      if (drain.IsOpen() && watched[i].fd == drain.Value) {
        take(drain, result.Out);
      } else if (err.IsOpen() && watched[i].fd == err.Value) {
        take(err, result.Err);
      }
    }
  }

  if (result.End.How != Ending::Kind::TimedOut) {
    int execError = 0;
    if (::read(execReportRead.Value, &execError, sizeof execError) ==
        static_cast<ssize_t>(sizeof execError)) {
      result.Problem = "could not start " + arguments[0] + ": " + std::strerror(execError);
    } else if (WIFEXITED(status)) {
      result.End = Exited(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
      result.End = KilledBy(WTERMSIG(status));
    }
  }
  if (options.OutputKind == Output::File) {
    result.Out = ReadWholeFile(outputPath);
  }
  if (options.Tracing != Trace::None) {
    result.Calls = ParseTrace(ReadWholeFile(tracePath));
  }

  if (!acted && result.End.How != Ending::Kind::TimedOut && result.Problem.empty()) {
    result.Problem = "the child ended before the action on it could run";
  }
  if (!result.Problem.empty()) {
    ADD_FAILURE() << "running " << command[0] << ": " << result.Problem;
  }
  if (options.ExpectEmptyStderr && !result.Err.empty()) {
    ADD_FAILURE() << command[0] << " wrote to standard error:\n" << result.Err;
  }
  return result;
}

}  // namespace unclist::testing
