/*
 * Starts a child process in its own process group, waits for it, and feeds it data through a
 * descriptor. A started child's group is registered until the wait ends, so each successful start
 * needs one wait to take the registration back. Failures come back as -1 or false, with errno
 * carried past the cleanup calls that could overwrite it.
 */
#include "command/child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <ctime>

#include "command/command.h"
#include "command/stop_signals.h"

namespace unclist {

pid_t StartChild(const char* const* argv, const char* const* env, int in, int out, int err) noexcept {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  if (posix_spawnattr_init(&attributes) != 0) {
    return -1;
  }
  if (posix_spawn_file_actions_init(&actions) != 0) {
    posix_spawnattr_destroy(&attributes);
    return -1;
  }
  sigset_t defaults;
  sigemptyset(&defaults);
  // Ignored signals stay ignored across exec, so these are set back to their default action for
  // the child.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
    sigaddset(&defaults, signal);
  }
  // The child would otherwise inherit the mask in force during the spawn, when stop signals are
  // blocked.
  sigset_t none;
  sigemptyset(&none);
  int failed = posix_spawnattr_setflags(
      &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  failed = failed != 0 ? failed : posix_spawnattr_setpgroup(&attributes, 0);
  failed = failed != 0 ? failed : posix_spawnattr_setsigdefault(&attributes, &defaults);
  failed = failed != 0 ? failed : posix_spawnattr_setsigmask(&attributes, &none);
  const int wanted[] = {in, out, err};
  // A negative descriptor leaves the child's own as inherited. The duplications run in order 0, 1,
  // 2: with out 5 and err 1, both end up on 5.
  for (int target = 0; target < 3 && failed == 0; ++target) {
    if (wanted[target] >= 0) {
      failed = posix_spawn_file_actions_adddup2(&actions, wanted[target], target);
    }
  }
  pid_t child = -1;
  if (failed == 0) {
    // The child and its registration appear together: no stop signal comes between.
    const StopSignalsBlocked blocked;
    // posix_spawnp's prototype predates const: it changes neither array.
    failed = posix_spawnp(&child, argv[0], &actions, &attributes, const_cast<char* const*>(argv),
                          const_cast<char* const*>(env));
    // Process group 0 made the child its group's leader, so -child reaches its descendants there
    // too.
    if (failed == 0 && !RegisterChildGroup(child)) {
      (void)::kill(-child, SIGKILL);
      while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
      }
      failed = EAGAIN;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) {
    // The posix_spawn functions return their error number instead of setting errno.
    errno = failed;
    return -1;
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
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigset_t previous;
  (void)::pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
  sigset_t pending_before;
  sigemptyset(&pending_before);
  (void)::sigpending(&pending_before);
  const bool written = WriteAll(fd, data, size);
  const int error = errno;
  // A SIGPIPE pending before the write is not this call's to take.
  if (!written && error == EPIPE && sigismember(&pending_before, SIGPIPE) == 0) {
    const timespec no_wait{0, 0};
    (void)::sigtimedwait(&pipe_only, nullptr, &no_wait);
  }
  (void)::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return written;
}

}  // namespace unclist
