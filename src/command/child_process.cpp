#include "command/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "command/command.h"
#include "command/stop_signals.h"

namespace unclist {

namespace {

// In the child between fork and exec: only async-signal-safe calls. Dies with the command
// (a parent-death signal, then a look at whether the parent went before it was set),
// leads a group of its own, takes the stop signals' defaults and an empty mask, and runs
// argv[0]; on a failure writes errno into report and exits 127.
[[noreturn]] void BecomeChild(const char* const* argv, const char* const* env, const int (&wanted)[3],
                              pid_t parent, int report) noexcept {
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
    ::_exit(127);
  }
  (void)::setpgid(0, 0);
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
    (void)::sigaction(signal, &defaults, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
  int error = 0;
  for (int target = 0; target < 3 && error == 0; ++target) {
    if (wanted[target] >= 0 && ::dup2(wanted[target], target) < 0) {
      error = errno;
    }
  }
  if (error == 0) {
    // execvpe's prototype predates const: it changes neither array.
    (void)::execvpe(argv[0], const_cast<char* const*>(argv), const_cast<char* const*>(env));
    error = errno;
  }
  const ssize_t written = ::write(report, &error, sizeof error);
  (void)written;
  ::_exit(127);
}

// The errno the child reported before exec, or 0 once exec closed report.
int ReadReport(int report) noexcept {
  int error = 0;
  ssize_t got = -1;
  while ((got = ::read(report, &error, sizeof error)) < 0 && errno == EINTR) {
  }
  return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

}  // namespace

pid_t StartChild(const char* const* argv, const char* const* env, int in, int out, int err) noexcept {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    return -1;
  }
  const int wanted[] = {in, out, err};
  const pid_t parent = ::getpid();
  pid_t child = -1;
  int failed = 0;
  {
    // The child and its registration appear together: no stop signal comes between.
    const StopSignalsBlocked blocked;
    child = ::fork();
    if (child == 0) {
      BecomeChild(argv, env, wanted, parent, report[1]);
    }
    if (child < 0) {
      failed = errno;
    } else {
      // Its group exists before a stop signal could look for it.
      (void)::setpgid(child, child);
      if (!RegisterChildGroup(child)) {
        failed = EAGAIN;
      }
    }
  }
  ::close(report[1]);
  if (child > 0) {
    const int error = ReadReport(report[0]);
    failed = failed != 0 ? failed : error;
    if (failed != 0) {
      (void)::kill(-child, SIGKILL);
      while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
      }
      UnregisterChildGroup(child);
    }
  }
  ::close(report[0]);
  if (failed != 0) {
    errno = failed;
    return -1;
  }
  return child;
}

bool MakePipe(int (&ends)[2], int capacity) noexcept {
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    return false;
  }
  if (capacity > 0) {
    (void)::fcntl(ends[1], F_SETPIPE_SZ, capacity);
  }
  return true;
}

pid_t StartPipedChild(const char* const* argv, const char* const* env, ChildStreams& streams) noexcept {
  // For each of the child's streams 0 to 2: the pipe made for it, [0] read, [1] written.
  int pipes[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
  int* const given[3] = {&streams.In, &streams.Out, &streams.Err};
  int childEnds[3] = {streams.In, streams.Out, streams.Err};
  auto closeAll = [&pipes] {
    for (auto& ends : pipes) {
      for (int& fd : ends) {
        if (fd >= 0) {
          ::close(fd);
          fd = -1;
        }
      }
    }
  };
  streams.PipeFailed = false;
  for (unsigned stream = 0; stream < 3; ++stream) {
    if ((streams.Piped & (1U << stream)) == 0) {
      continue;
    }
    if (!MakePipe(pipes[stream], streams.PipeCapacity)) {
      const int error = errno;
      closeAll();
      streams.PipeFailed = true;
      errno = error;
      return -1;
    }
    // The child reads its input from the reading end, writes its output to the writing end.
    childEnds[stream] = stream == 0 ? pipes[stream][0] : pipes[stream][1];
  }
  const pid_t child = StartChild(argv, env, childEnds[0], childEnds[1], childEnds[2]);
  const int error = errno;
  if (child < 0) {
    closeAll();
    errno = error;
    return -1;
  }
  for (unsigned stream = 0; stream < 3; ++stream) {
    if ((streams.Piped & (1U << stream)) == 0) {
      continue;
    }
    const unsigned own = stream == 0 ? 1 : 0;
    ::close(pipes[stream][1 - own]);
    *given[stream] = pipes[stream][own];
  }
  return child;
}

int WaitChild(pid_t child) noexcept {
  int status = 0;
  pid_t reaped = -1;
  while ((reaped = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  const int error = errno;
  UnregisterChildGroup(child);
  if (reaped < 0) {
    errno = error;
    return -1;
  }
  return status;
}

bool WriteToChild(int fd, const char* data, std::size_t size) noexcept {
  // SIGPIPE is held back while writing: a write into a pipe without reader leaves it
  // pending, and it is taken off again before the mask is restored.
  sigset_t pipeOnly;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  sigset_t previous;
  (void)::pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
  sigset_t pendingBefore;
  sigemptyset(&pendingBefore);
  (void)::sigpending(&pendingBefore);
  const bool written = WriteAll(fd, data, size);
  const int error = errno;
  if (!written && error == EPIPE && sigismember(&pendingBefore, SIGPIPE) == 0) {
    const timespec noWait{0, 0};
    (void)::sigtimedwait(&pipeOnly, nullptr, &noWait);
  }
  (void)::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return written;
}

int OpenPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  const long pidfd = ::syscall(SYS_pidfd_open, pid, 0);
  if (pidfd >= 0) {
    (void)::fcntl(static_cast<int>(pidfd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(pidfd);
  }
#else
  (void)pid;
#endif
  return -1;
}

}  // namespace unclist
