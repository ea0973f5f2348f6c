// Children a command starts and talks to through pipes.
//
// A child runs in a process group of its own, so that a signal meant for the command's
// group (a terminal's ^C) reaches the command alone and the command decides what becomes
// of the child; the group is registered with stop_signals.h from the moment it exists, so
// a stop signal that ends the command ends the child too. The child starts with the stop
// signals at their default dispositions and unblocked, whatever the command set for
// itself, and it is sent SIGKILL if the command dies first, even by a SIGKILL that no
// handler sees (a parent-death signal; a process the child starts does not inherit it).
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace unclist {

// Starts the program argv[0], looked up on PATH, with arguments argv (ended by nullptr)
// and environment env (ended by nullptr), and the descriptors in, out and err as its
// standard input, output and error (-1 leaves the command's own). Every other descriptor
// the command holds must be close-on-exec. The child's pid, or -1 with errno set.
pid_t StartChild(const char* const* argv, const char* const* env, int in, int out, int err) noexcept;

// A pipe, both ends close-on-exec; capacity > 0 asks the system for a pipe buffer of
// that many bytes (a hint: a smaller one still makes the pipe). false with errno set.
bool MakePipe(int (&ends)[2], int capacity = 0) noexcept;

// A child's standard streams for StartPipedChild. A stream named in Piped gets a new pipe:
// the child holds one end as that stream, and the command's end (close-on-exec) is left
// in In, Out or Err. A stream not piped is the descriptor given (-1: the command's own).
enum PipedStreams : unsigned {
  PipeNone = 0,
  PipeInput = 1U << 0U,
  PipeOutput = 1U << 1U,
  PipeErrors = 1U << 2U,
};

struct ChildStreams {
  int In = -1;
  int Out = -1;
  int Err = -1;
  unsigned Piped = PipeNone;
  int PipeCapacity = 0;     // MakePipe's capacity for each pipe
  bool PipeFailed = false;  // after a failure: the pipes could not be made (not the child)
};

// The one place a child is asked for with its pipes: makes the pipes of streams, starts
// argv as StartChild does, and closes the child's ends. The child's pid, or -1 with errno
// set, every pipe closed and In, Out and Err as they were given.
pid_t StartPipedChild(const char* const* argv, const char* const* env, ChildStreams& streams) noexcept;

// Waits for the child and forgets its group; its wait status, or -1 with errno set.
int WaitChild(pid_t child) noexcept;

// Writes all of [data, data + size) to fd, the writing end of a pipe into a child; a
// child that went away gives false with errno EPIPE, and no SIGPIPE.
bool WriteToChild(int fd, const char* data, std::size_t size) noexcept;

// A pidfd of pid, close-on-exec, that poll(2) reports readable once the process has
// ended; -1 where the kernel gives none.
int OpenPidfd(pid_t pid);

}  // namespace unclist
