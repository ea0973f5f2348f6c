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
  int value = -1;
  Descriptor() = default;
  explicit Descriptor(int raw) : value(raw) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Close(); }
  void Close() {
    if (value >= 0) {
      ::close(value);
      value = -1;
    }
  }
  bool open() const { return value >= 0; }
};

bool MakePipe(Descriptor& read_end, Descriptor& write_end) {
  int ends[2];
  if (::pipe(ends) != 0) {
    return false;
  }
  read_end.value = Lift(ends[0]);
  write_end.value = Lift(ends[1]);
  return read_end.open() && write_end.open();
}

void SetNonBlocking(int descriptor) {
  const int flags = ::fcntl(descriptor, F_GETFL);
  ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);
}

// A scratch directory for the run's files, removed with everything in it.
struct ScratchDirectory {
  std::string path;
  ScratchDirectory() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/unclist-process-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) {
      path = pattern;
    }
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  ~ScratchDirectory() {
    if (path.empty()) {
      return;
    }
    if (DIR* directory = ::opendir(path.c_str())) {
      while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
          ::unlink((path + "/" + name).c_str());
        }
      }
      ::closedir(directory);
    }
    ::rmdir(path.c_str());
  }
};

std::string ReadWholeFile(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << stream.rdbuf();
  return bytes.str();
}

// Bytes written into a pipe that its reader has not yet taken.
int Unread(int pipe_end) {
  int count = 0;
  if (::ioctl(pipe_end, FIONREAD, &count) != 0) {
    return 0;
  }
  return count;
}

// Whether the process sleeps in a blocking call: state S in /proc/<pid>/stat.
bool Sleeping(pid_t pid) {
  const std::string stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close_paren = stat.rfind(')');
  return close_paren != std::string::npos && close_paren + 2 < stat.size() && stat[close_paren + 2] == 'S';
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
    const std::size_t name_start = line.find_first_not_of("0123456789 ");
    const std::size_t open = line.find('(');
    const std::size_t assign = line.rfind(" = ");
    const std::size_t equals = assign == std::string::npos ? assign : line.rfind(')', assign);
    if (name_start == std::string::npos || open == std::string::npos || equals == std::string::npos ||
        name_start >= open || open >= equals || line.find_first_not_of(' ', equals + 1) != assign + 1) {
      continue;
    }
    SystemCall call;
    call.name = line.substr(name_start, open - name_start);
    if (call.name != "read" && call.name != "write") {
      continue;
    }
    const std::size_t first_comma = line.find(',', open);
    const std::size_t last_comma = line.rfind(", ", equals);
    if (first_comma == std::string::npos || last_comma == std::string::npos) {
      continue;
    }
    const std::string descriptor = line.substr(open + 1, first_comma - open - 1);
    const std::string count = line.substr(last_comma + 2, equals - last_comma - 2);
    std::string result = line.substr(assign + 3);
    result = result.substr(0, result.find(' '));
    if (!AllDigits(descriptor) || !AllDigits(count) ||
        !AllDigits(result.starts_with('-') ? result.substr(1) : result)) {
      continue;
    }
    call.descriptor = std::stoi(descriptor);
    call.count = static_cast<std::size_t>(std::stoull(count));
    call.result = std::stoll(result);
    if (call.descriptor <= 2) {
      calls.push_back(call);
    }
  }
  return calls;
}

// Everything the child does between fork and exec: only async-signal-safe calls.
[[noreturn]] void BecomeChild(const std::vector<char*>& argv, const std::vector<char*>& envp, int in,
                              bool close_in, int out, bool close_out, int err, int exec_report,
                              const RunOptions& options) {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ}) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    if ((signal == SIGPIPE && options.ignore_sigpipe) || (signal == SIGXFSZ && options.file_size_limit)) {
      action.sa_handler = SIG_IGN;
    }
    ::sigaction(signal, &action, nullptr);
  }
  bool placed = true;
  if (close_in) {
    ::close(STDIN_FILENO);
  } else {
    placed = placed && ::dup2(in, STDIN_FILENO) == STDIN_FILENO;
  }
  if (close_out) {
    ::close(STDOUT_FILENO);
  } else {
    placed = placed && ::dup2(out, STDOUT_FILENO) == STDOUT_FILENO;
  }
  placed = placed && ::dup2(err, STDERR_FILENO) == STDERR_FILENO;
  if (options.address_space_limit) {
    const rlimit limit{*options.address_space_limit, *options.address_space_limit};
    placed = placed && ::setrlimit(RLIMIT_AS, &limit) == 0;
  }
  if (options.file_size_limit) {
    const rlimit limit{*options.file_size_limit, *options.file_size_limit};
    placed = placed && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  if (placed) {
    ::execve(argv[0], argv.data(), envp.data());
  }
  const int error = errno;
  [[maybe_unused]] const ssize_t reported = ::write(exec_report, &error, sizeof error);
  ::_exit(127);
}

}  // namespace

Ending Exited(int status) { return {Ending::Kind::Exited, status}; }
Ending KilledBy(int signal) { return {Ending::Kind::Signalled, signal}; }

std::ostream& operator<<(std::ostream& stream, const Ending& ending) {
  switch (ending.kind) {
    case Ending::Kind::Exited: return stream << "exit status " << ending.value;
    case Ending::Kind::Signalled:
      return stream << "killed by signal " << ending.value << " (" << ::strsignal(ending.value) << ")";
    case Ending::Kind::TimedOut: return stream << "timed out (killed)";
    case Ending::Kind::NotRun: return stream << "not run";
  }
  return stream;
}

std::vector<SystemCall> RunResult::Calls(const std::string& name, int descriptor) const {
  std::vector<SystemCall> selected;
  for (const SystemCall& call : calls) {
    if (call.name == name && call.descriptor == descriptor) {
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
    options.expect_empty_stderr = false;
    const RunResult result = RunCommand({strace, "-qq", "-o", "/dev/null", truth}, options);
    return result.ending == Exited(0) && result.err.empty();
  }();
  return works;
}

std::function<void(pid_t)> SendSignal(int signal) {
  return [signal](pid_t pid) { ::kill(pid, signal); };
}

std::string EntryLine(const std::string& name, const std::string& attributes, const std::string& size) {
  return "  " + name + "    " + attributes + "     " + size + "  Mon Dec 21 09:12:40 2026";
}

RunResult RunFilter(const RunOptions& options) { return RunCommand({UNCLIST_BINARY}, options); }

RunResult RunCommand(const std::vector<std::string>& command, const RunOptions& options) {
  // A child that goes away while input is still being fed must not kill the test.
  ::signal(SIGPIPE, SIG_IGN);

  RunResult result;
  ScratchDirectory scratch;
  if (scratch.path.empty()) {
    result.problem = "no scratch directory";
    return result;
  }
  const std::string trace_path = scratch.path + "/trace";
  const std::string output_path = scratch.path + "/output";

  std::vector<std::string> arguments;
  if (options.trace != Trace::None) {
    if (options.when_waiting) {
      result.problem = "a traced child cannot be acted on: its pid is strace's";
      return result;
    }
    arguments = {FindProgram("strace"),
                 "-f",
                 "-qq",
                 "-s",
                 "0",
                 "-e",
                 options.trace == Trace::Writes ? "trace=write" : "trace=read,write",
                 "-e",
                 "signal=none",
                 "-o",
                 trace_path};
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
  if (options.trace != Trace::None) {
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

  std::vector<InputStep> steps = options.steps;
  if (steps.empty() && !options.input.empty()) {
    steps.push_back({options.input, 0});
  }

  // Descriptor 0.
  Descriptor child_in;
  Descriptor feed;  // the parent's end of an input pipe
  bool close_in = false;
  switch (options.input_kind) {
    case Input::Pipe:
    case Input::NonBlockingPipe:
      if (!MakePipe(child_in, feed)) {
        result.problem = "pipe for input";
        return result;
      }
      break;
    case Input::File: child_in.value = Lift(::open(options.input_path.c_str(), O_RDONLY)); break;
    case Input::Closed: close_in = true; break;
    case Input::Directory: child_in.value = Lift(::open(scratch.path.c_str(), O_RDONLY | O_DIRECTORY)); break;
    case Input::WriteOnly: child_in.value = Lift(::open("/dev/null", O_WRONLY)); break;
  }
  if (!close_in && !child_in.open()) {
    result.problem = "descriptor 0 for the child";
    return result;
  }
  if (options.input_kind == Input::NonBlockingPipe) {
    for (const InputStep& step : steps) {
      if (::write(feed.value, step.bytes.data(), step.bytes.size()) !=
          static_cast<ssize_t>(step.bytes.size())) {
        result.problem = "prefilling the non-blocking input";
        return result;
      }
    }
    steps.clear();
    SetNonBlocking(child_in.value);
  }

  // Descriptor 1.
  Descriptor child_out;
  Descriptor drain;  // the parent's end of an output pipe or of the terminal
  bool close_out = false;
  switch (options.output_kind) {
    case Output::Pipe:
      if (!MakePipe(drain, child_out)) {
        result.problem = "pipe for output";
        return result;
      }
      break;
    case Output::ReaderGone:
      if (!MakePipe(drain, child_out)) {
        result.problem = "pipe for output";
        return result;
      }
      drain.Close();
      break;
    case Output::File:
      child_out.value = Lift(::open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
      break;
    case Output::DevFull: child_out.value = Lift(::open("/dev/full", O_WRONLY)); break;
    case Output::Closed: close_out = true; break;
    case Output::Terminal: {
      drain.value = Lift(::posix_openpt(O_RDWR | O_NOCTTY));
      if (!drain.open() || ::grantpt(drain.value) != 0 || ::unlockpt(drain.value) != 0) {
        result.problem = "pseudo-terminal";
        return result;
      }
      const char* slave_name = ::ptsname(drain.value);
      if (slave_name != nullptr) {
        child_out.value = Lift(::open(slave_name, O_RDWR | O_NOCTTY));
      }
      termios attributes{};
      if (!child_out.open() || ::tcgetattr(child_out.value, &attributes) != 0) {
        result.problem = "pseudo-terminal slave";
        return result;
      }
      ::cfmakeraw(&attributes);
      ::tcsetattr(child_out.value, TCSANOW, &attributes);
      break;
    }
  }
  if (!close_out && !child_out.open()) {
    result.problem = "descriptor 1 for the child";
    return result;
  }

  Descriptor child_err;
  Descriptor err;
  Descriptor exec_report_read;
  Descriptor exec_report;
  if (!MakePipe(err, child_err) || !MakePipe(exec_report_read, exec_report)) {
    result.problem = "pipes for stderr";
    return result;
  }

  const pid_t pid = ::fork();
  if (pid < 0) {
    result.problem = "fork";
    return result;
  }
  if (pid == 0) {
    BecomeChild(argv, envp, child_in.value, close_in, child_out.value, close_out, child_err.value,
                exec_report.value, options);
  }
  child_in.Close();
  child_out.Close();
  child_err.Close();
  exec_report.Close();
  if (feed.open()) {
    SetNonBlocking(feed.value);
  }

  const Clock::time_point deadline = Clock::now() + options.timeout;
  std::size_t step = 0;  // the next step to start
  std::string pending;   // bytes of the started step not yet written
  std::size_t pending_at = 0;
  bool acted = !options.when_waiting;
  bool reaped = false;
  int status = 0;
  const bool keep_feed_open = options.input_kind == Input::NonBlockingPipe;

  for (;;) {
    if (!reaped && ::waitpid(pid, &status, WNOHANG) == pid) {
      reaped = true;
    }
    bool polling_condition = false;  // a condition that no descriptor signals is awaited

    if (feed.open() && !keep_feed_open) {
      if (reaped) {
        result.input_unsent += pending.size() - pending_at;
        for (; step < steps.size(); ++step) {
          result.input_unsent += steps[step].bytes.size();
        }
        pending.clear();
        pending_at = 0;
        feed.Close();
      } else {
        while (pending_at == pending.size() && step < steps.size()) {
          const InputStep& next = steps[step];
          if (result.out.size() < next.after_output_bytes) {
            break;
          }
          if (options.one_read_per_step && step > 0 && Unread(feed.value) > 0) {
            polling_condition = true;
            break;
          }
          pending = next.bytes;
          pending_at = 0;
          ++step;
        }
        while (pending_at < pending.size()) {
          const ssize_t written =
              ::write(feed.value, pending.data() + pending_at, pending.size() - pending_at);
          if (written > 0) {
            pending_at += static_cast<std::size_t>(written);
            continue;
          }
          if (written < 0 && errno == EINTR) {
            continue;
          }
          if (written < 0 && errno == EPIPE) {
            result.input_unsent += pending.size() - pending_at;
            for (; step < steps.size(); ++step) {
              result.input_unsent += steps[step].bytes.size();
            }
            pending.clear();
            pending_at = 0;
            feed.Close();
          }
          break;  // EAGAIN: wait for room
        }
        const bool all_written = step == steps.size() && pending_at == pending.size();
        if (options.one_read_per_step && !all_written) {
          polling_condition = true;  // the next step waits for the child to read this one
        }
        if (feed.open() && all_written && acted) {
          feed.Close();
        }
      }
    }

    if (!acted && !reaped) {
      const bool all_written = step == steps.size() && pending_at == pending.size();
      if (result.out.size() >= options.when_waiting->after_output_bytes && all_written) {
        if ((!feed.open() || Unread(feed.value) == 0) && Sleeping(pid)) {
          options.when_waiting->action(pid);
          acted = true;
          result.acted = true;
        } else {
          polling_condition = true;
        }
      }
    }

    if (reaped && !drain.open() && !err.open()) {
      break;
    }
    if (Clock::now() >= deadline) {
      if (!reaped) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
      }
      result.ending.kind = Ending::Kind::TimedOut;
      result.problem = "the child did not finish in time";
      if (step < steps.size()) {
        result.problem += "; input step " + std::to_string(step) + " still waited for " +
                          std::to_string(steps[step].after_output_bytes) + " bytes of output, having " +
                          std::to_string(result.out.size());
      }
      if (!acted) {
        result.problem += "; the action on the waiting child never ran";
      }
      break;
    }

    pollfd watched[3];
    nfds_t count = 0;
    const auto watch = [&](const Descriptor& descriptor, short events) {
      if (descriptor.open()) {
        watched[count++] = pollfd{descriptor.value, events, 0};
      }
    };
    watch(drain, POLLIN);
    watch(err, POLLIN);
    if (feed.open() && pending_at < pending.size()) {
      watch(feed, POLLOUT);
    }
    // Descriptors wake the loop for output and room; the child's end and the conditions
    // without a descriptor are looked at again after a short while.
    const bool waiting_for_exit = !drain.open() && !err.open();
    const long nanoseconds = polling_condition ? 100'000L : waiting_for_exit ? 1'000'000L : 20'000'000L;
    const timespec pause{0, nanoseconds};
    ::ppoll(watched, count, &pause, nullptr);

    char buffer[65536];
    const auto take = [&](Descriptor& descriptor, std::string& into) {
      if (!descriptor.open()) {
        return;
      }
      for (;;) {
        const ssize_t got = ::read(descriptor.value, buffer, sizeof buffer);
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
      if (drain.open() && watched[i].fd == drain.value) {
        take(drain, result.out);
      } else if (err.open() && watched[i].fd == err.value) {
        take(err, result.err);
      }
    }
  }

  if (result.ending.kind != Ending::Kind::TimedOut) {
    int exec_error = 0;
    if (::read(exec_report_read.value, &exec_error, sizeof exec_error) ==
        static_cast<ssize_t>(sizeof exec_error)) {
      result.problem = "could not start " + arguments[0] + ": " + std::strerror(exec_error);
    } else if (WIFEXITED(status)) {
      result.ending = Exited(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
      result.ending = KilledBy(WTERMSIG(status));
    }
  }
  if (options.output_kind == Output::File) {
    result.out = ReadWholeFile(output_path);
  }
  if (options.trace != Trace::None) {
    result.calls = ParseTrace(ReadWholeFile(trace_path));
  }

  if (!acted && result.ending.kind != Ending::Kind::TimedOut && result.problem.empty()) {
    result.problem = "the child ended before the action on it could run";
  }
  if (!result.problem.empty()) {
    ADD_FAILURE() << "running " << command[0] << ": " << result.problem;
  }
  if (options.expect_empty_stderr && !result.err.empty()) {
    ADD_FAILURE() << command[0] << " wrote to standard error:\n" << result.err;
  }
  return result;
}

}  // namespace unclist::testing
