// How a companion command ends when it is stopped: by SIGINT, SIGTERM, SIGHUP or SIGQUIT,
// sent to it alone or to its whole process group, or by SIGPIPE when a reader of its
// standard output or standard error went away.
//
// The command registers what it must not leave behind: the temporary files it is writing
// and the process groups of the children it started. On a stop signal the handler removes
// those files, sends SIGTERM to those groups, waits for them a moment (then SIGKILL), and
// the command dies of the signal it received, so that its parent sees 128+N. A command
// that must first undo work of its own (a database transaction) defers the stop instead:
// the handler then only records the signal, and the command polls StopSignal() and calls
// EndBySignal when it has undone it.
//
// Everything the handler does is async-signal-safe: the registries are arrays that grow as
// needed (any number of files and groups), changed by the main thread with the stop
// signals blocked, and the handler only reads them.
#pragma once

#include <sys/types.h>

#include <csignal>

namespace unclist {

enum class StopMode { Immediate, Deferred };

// Installs the handler for the stop signals and SIGPIPE. A signal ignored when the command
// started stays ignored, as a shell's `trap '' HUP` or nohup asked.
void InstallStopHandlers(StopMode mode) noexcept;

// The stop signal received and deferred, 0 when none; async-signal-safe.
int StopSignal() noexcept;

// Removes the registered files and stops and reaps the registered children: what a command
// ending of a failure of its own (Fatal, command.h) or of a signal leaves behind.
void LeaveNothingBehind() noexcept;

// LeaveNothingBehind, then dies of signal.
[[noreturn]] void EndBySignal(int signal) noexcept;

// Registers path (copied) for removal on a stop; false when no memory could be had for it.
// UnregisterTemporaryFile forgets it (after it was renamed or removed).
bool RegisterTemporaryFile(const char* path) noexcept;
void UnregisterTemporaryFile(const char* path) noexcept;

// Registers a child's process group (the child made itself its leader with setpgid) to be
// stopped on a stop; false when no memory could be had for it. UnregisterChildGroup once
// the child was reaped, or, when a process the child started may be left in its group,
// once GroupGone says no process of it is left.
bool RegisterChildGroup(pid_t group) noexcept;
void UnregisterChildGroup(pid_t group) noexcept;
bool ChildGroupRegistered(pid_t group) noexcept;

// Whether no process of group is left (a zombie still counts until it is reaped).
bool GroupGone(pid_t group) noexcept;

// Stops and reaps every registered child group: SIGTERM, up to half a second for every
// process of them to go (a grandchild left in a group included), then SIGKILL to each
// group not gone, whatever waitpid said of it. Used by the handler, and by a command
// giving up on its children.
void StopChildGroups() noexcept;

// A change of the terminal's size (SIGWINCH), for a command that draws to the width of
// its terminal: WatchWindowSize installs a handler that only sets a flag (with SA_RESTART,
// so that no read or write is cut short by it; a poll or a sleep still is, as by any
// signal), and WindowSizeChanged says whether it was set, and clears it, before the size
// is asked again.
void WatchWindowSize() noexcept;
bool WindowSizeChanged() noexcept;

// Blocks the stop signals in the calling thread while it lives, so that a registry update
// or a rename is never cut in half.
struct StopSignalsBlocked {
  StopSignalsBlocked() noexcept;
  ~StopSignalsBlocked();
  StopSignalsBlocked(const StopSignalsBlocked&) = delete;
  StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;
  sigset_t Previous{};
};

}  // namespace unclist
