// This file is careful to do only async-signal-safe things in the handler and in what it
// calls: no allocation, no stdio, raw system calls; the registries grow only in the main
// thread, with the stop signals blocked.
#include "command/stop_signals.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace unclist {
namespace {

constexpr std::array StopSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
// How long the stopped groups have to go before SIGKILL: 50 rounds of 10 ms.
constexpr int GraceRounds = 50;
constexpr long RoundMilliseconds = 10;

// A registry: entries [0, Count) of an array that grows as needed. The main thread
// changes it only with the stop signals blocked, and a new array is complete before it
// takes the old one's place, so the handler always reads whole entries.
template <typename Entry>
struct Registry {
  Entry* Entries = nullptr;
  std::size_t Count = 0;
  std::size_t Capacity = 0;
};

// Room for one more entry; false when none can be had. Stop signals must be blocked.
template <typename Entry>
bool MakeRoom(Registry<Entry>& registry) noexcept {
  if (registry.Count < registry.Capacity) {
    return true;
  }
  const std::size_t capacity = registry.Capacity == 0 ? 64 : registry.Capacity * 2;
  auto* const entries = static_cast<Entry*>(std::malloc(capacity * sizeof(Entry)));
  if (entries == nullptr) {
    return false;
  }
  if (registry.Count > 0) {
    std::memcpy(entries, registry.Entries, registry.Count * sizeof(Entry));
  }
  Entry* const old = registry.Entries;
  registry.Entries = entries;
  registry.Capacity = capacity;
  std::free(old);
  return true;
}

// Takes entry index out, the last entry taking its place. Stop signals must be blocked.
template <typename Entry>
void Drop(Registry<Entry>& registry, std::size_t index) noexcept {
  registry.Entries[index] = registry.Entries[registry.Count - 1];
  --registry.Count;
}

// Paths copied with malloc, each removed on a stop.
Registry<char*> TemporaryFiles;
// Process groups of children, each stopped on a stop.
Registry<pid_t> ChildGroups;
volatile std::sig_atomic_t DeferredSignal = 0;
volatile std::sig_atomic_t WindowResized = 0;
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

namespace {

void WindowSizeHandler(int /*signal*/) { WindowResized = 1; }

}  // namespace

void WatchWindowSize() noexcept {
  struct sigaction action {};
  action.sa_handler = WindowSizeHandler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  (void)::sigaction(SIGWINCH, &action, nullptr);
}

bool WindowSizeChanged() noexcept {
  if (WindowResized == 0) {
    return false;
  }
  WindowResized = 0;
  return true;
}

bool GroupGone(pid_t group) noexcept { return ::kill(-group, 0) != 0 && errno == ESRCH; }

void StopChildGroups() noexcept {
  const StopSignalsBlocked blocked;
  if (ChildGroups.Count == 0) {
    return;
  }
  for (std::size_t index = 0; index < ChildGroups.Count; ++index) {
    (void)::kill(-ChildGroups.Entries[index], SIGTERM);
    (void)::kill(-ChildGroups.Entries[index], SIGCONT);  // a stopped child hears SIGTERM only when it runs
  }
  // A group is gone when no process of it is left, whether or not one was this process's
  // child: a grandchild left in it is stopped too. What goes within the grace period is
  // reaped; the rest get SIGKILL.
  for (int round = 0; round < GraceRounds && ChildGroups.Count > 0; ++round) {
    for (std::size_t index = ChildGroups.Count; index-- > 0;) {
      const pid_t group = ChildGroups.Entries[index];
      while (::waitpid(-group, nullptr, WNOHANG) > 0) {
      }
      if (GroupGone(group)) {
        Drop(ChildGroups, index);
      }
    }
    if (ChildGroups.Count > 0) {
      SleepMilliseconds(RoundMilliseconds);
    }
  }
  for (std::size_t index = 0; index < ChildGroups.Count; ++index) {
    (void)::kill(-ChildGroups.Entries[index], SIGKILL);
  }
  for (std::size_t index = 0; index < ChildGroups.Count; ++index) {
    while (::waitpid(-ChildGroups.Entries[index], nullptr, 0) > 0 || errno == EINTR) {
    }
  }
  ChildGroups.Count = 0;
}

void LeaveNothingBehind() noexcept {
  {
    const StopSignalsBlocked blocked;
    for (std::size_t index = 0; index < TemporaryFiles.Count; ++index) {
      (void)::unlink(TemporaryFiles.Entries[index]);
    }
    TemporaryFiles.Count = 0;
  }
  StopChildGroups();
}

void EndBySignal(int signal) noexcept {
  // No second stop signal may cut the clean-up short: they are blocked from here on.
  sigset_t set = StopSignalSet();
  (void)::sigprocmask(SIG_BLOCK, &set, nullptr);
  LeaveNothingBehind();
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
  if (length == 0) {
    return false;
  }
  auto* const copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) {
    return false;
  }
  std::memcpy(copy, path, length + 1);
  const StopSignalsBlocked blocked;
  if (!MakeRoom(TemporaryFiles)) {
    std::free(copy);
    return false;
  }
  TemporaryFiles.Entries[TemporaryFiles.Count++] = copy;
  return true;
}

void UnregisterTemporaryFile(const char* path) noexcept {
  char* found = nullptr;
  {
    const StopSignalsBlocked blocked;
    for (std::size_t index = 0; index < TemporaryFiles.Count; ++index) {
      if (std::strcmp(TemporaryFiles.Entries[index], path) == 0) {
        found = TemporaryFiles.Entries[index];
        Drop(TemporaryFiles, index);
        break;
      }
    }
  }
  std::free(found);
}

bool RegisterChildGroup(pid_t group) noexcept {
  const StopSignalsBlocked blocked;
  if (!MakeRoom(ChildGroups)) {
    return false;
  }
  ChildGroups.Entries[ChildGroups.Count++] = group;
  return true;
}

void UnregisterChildGroup(pid_t group) noexcept {
  const StopSignalsBlocked blocked;
  for (std::size_t index = 0; index < ChildGroups.Count; ++index) {
    if (ChildGroups.Entries[index] == group) {
      Drop(ChildGroups, index);
      return;
    }
  }
}

bool ChildGroupRegistered(pid_t group) noexcept {
  const StopSignalsBlocked blocked;
  for (std::size_t index = 0; index < ChildGroups.Count; ++index) {
    if (ChildGroups.Entries[index] == group) {
      return true;
    }
  }
  return false;
}

StopSignalsBlocked::StopSignalsBlocked() noexcept {
  const sigset_t set = StopSignalSet();
  (void)::pthread_sigmask(SIG_BLOCK, &set, &Previous);
}

StopSignalsBlocked::~StopSignalsBlocked() { (void)::pthread_sigmask(SIG_SETMASK, &Previous, nullptr); }

}  // namespace unclist
