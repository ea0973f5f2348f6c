// This file is careful to do only async-signal-safe things in the handler and in what it
// calls: no allocation, no stdio, fixed arrays, raw system calls.
#include "command/stop_signals.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iterator>

namespace unclist {
namespace {

constexpr std::array StopSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
constexpr std::size_t PathCapacity = 4096;
constexpr std::size_t MaxTemporaryFiles = 64;
constexpr std::size_t MaxChildGroups = 256;

// An entry is in use when its first byte is not 0.
char TemporaryFiles[MaxTemporaryFiles][PathCapacity];
// An entry is in use when it is not 0.
volatile pid_t ChildGroups[MaxChildGroups];
volatile std::sig_atomic_t DeferredSignal = 0;
StopMode Mode = StopMode::Immediate;

void Handler(int signal) {
  if (Mode == StopMode::Deferred) {
    if (DeferredSignal == 0) {
      DeferredSignal = signal;
    }
    return;
  }
  EndBySignal(signal);
}

void SleepMilliseconds(long milliseconds) noexcept {
  timespec delay{0, milliseconds * 1000000L};
  while (::nanosleep(&delay, &delay) != 0 && errno == EINTR) {
  }
}

sigset_t StopSignalSet() noexcept {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : StopSignals) {
    sigaddset(&set, signal);
  }
  return set;
}

}  // namespace

void InstallStopHandlers(StopMode mode) noexcept {
  Mode = mode;
  struct sigaction action {};
  action.sa_handler = Handler;
  action.sa_mask = StopSignalSet();  // one handler at a time
  action.sa_flags = 0;
  for (const int signal : StopSignals) {
    struct sigaction previous {};
    if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN && signal != SIGPIPE) {
      continue;
    }
    (void)::sigaction(signal, &action, nullptr);
  }
}

int StopSignal() noexcept { return DeferredSignal; }

void StopChildGroups() noexcept {
  bool any = false;
  for (const pid_t group : ChildGroups) {
    if (group != 0) {
      (void)::kill(-group, SIGTERM);
      (void)::kill(-group, SIGCONT);  // a stopped child hears SIGTERM only when it runs
      any = true;
    }
  }
  if (!any) {
    return;
  }
  // Reap what goes within half a second; then SIGKILL the rest and reap them.
  for (int round = 0; round < 50; ++round) {
    bool left = false;
    for (volatile pid_t& group : ChildGroups) {
      if (group == 0) {
        continue;
      }
      const pid_t reaped = ::waitpid(-group, nullptr, WNOHANG);
      if (reaped < 0 && errno == ECHILD) {
        group = 0;  // none of the group is our child any more
      } else {
        left = true;
      }
    }
    if (!left) {
      return;
    }
    SleepMilliseconds(10);
  }
  for (volatile pid_t& group : ChildGroups) {
    if (group != 0) {
      (void)::kill(-group, SIGKILL);
      while (::waitpid(-group, nullptr, 0) > 0 || errno == EINTR) {
      }
      group = 0;
    }
  }
}

void EndBySignal(int signal) noexcept {
  // No second stop signal may cut the clean-up short: they are blocked from here on.
  sigset_t set = StopSignalSet();
  (void)::sigprocmask(SIG_BLOCK, &set, nullptr);
  for (char* path : TemporaryFiles) {
    if (path[0] != '\0') {
      (void)::unlink(path);
      path[0] = '\0';
    }
  }
  StopChildGroups();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  (void)::sigaction(signal, &action, nullptr);
  // Sent while blocked, the signal waits, and ends the process as it is unblocked.
  (void)::kill(::getpid(), signal);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  (void)::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  // Only a signal whose default action does not end the process comes here.
  ::_exit(128 + signal);
}

bool RegisterTemporaryFile(const char* path) noexcept {
  const std::size_t length = std::strlen(path);
  if (length == 0 || length >= PathCapacity) {
    return false;
  }
  const StopSignalsBlocked blocked;
  auto* const free = std::ranges::find_if(TemporaryFiles, [](const char* entry) { return entry[0] == '\0'; });
  if (free == std::end(TemporaryFiles)) {
    return false;
  }
  std::memcpy(*free, path, length + 1);
  return true;
}

void UnregisterTemporaryFile(const char* path) noexcept {
  const StopSignalsBlocked blocked;
  for (char* entry : TemporaryFiles) {
    if (entry[0] != '\0' && std::strcmp(entry, path) == 0) {
      entry[0] = '\0';
      return;
    }
  }
}

bool RegisterChildGroup(pid_t group) noexcept {
  const StopSignalsBlocked blocked;
  for (volatile pid_t& entry : ChildGroups) {
    if (entry == 0) {
      entry = group;
      return true;
    }
  }
  return false;
}

void UnregisterChildGroup(pid_t group) noexcept {
  const StopSignalsBlocked blocked;
  for (volatile pid_t& entry : ChildGroups) {
    if (entry == group) {
      entry = 0;
      return;
    }
  }
}

StopSignalsBlocked::StopSignalsBlocked() noexcept {
  const sigset_t set = StopSignalSet();
  (void)::pthread_sigmask(SIG_BLOCK, &set, &Previous);
}

StopSignalsBlocked::~StopSignalsBlocked() { (void)::pthread_sigmask(SIG_SETMASK, &Previous, nullptr); }

}  // namespace unclist
