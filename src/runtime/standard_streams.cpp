/*
 * A failed stream operation leaves one code in shared state, and IoCheck later turns it into the
 * program's end. Setup resets that state together with the reader and both writers.
 */
#include "runtime/standard_streams.h"

#include <unistd.h>

#include <cerrno>

#include "runtime/bytes.h"
#include "runtime/exit_codes.h"
#include "runtime/termination.h"

namespace unclist {

std::uint16_t PendingIoError = 0;

void PrepareStandardStreams() noexcept {
  StandardInput.Descriptor = STDIN_FILENO;
  StandardInput.Count = 0;
  StandardInput.Position = 0;
  MarkEndOfHeldBytes(StandardInput);
  // Both writers share descriptor 1 but track LineOpen separately, which lets HaltWithError ask
  // StandardOutput alone whether a record was cut.
  for (LineWriter* writer : {&StandardOutput, &ReportOutput}) {
    writer->Descriptor = STDOUT_FILENO;
    writer->Pending = 0;
    writer->LineOpen = false;
    writer->InFlight = false;
  }
  PendingIoError = 0;
}

std::uint16_t ErrnoToIoError(int error) noexcept {
  switch (error) {
    case ENOENT: return ErrorFileNotFound;
    case ENAMETOOLONG: return ErrorPathTooLong;
    case ENFILE:
    case EMFILE: return ErrorTooManyOpenFiles;
    case EACCES:
    case EEXIST:
    case EISDIR:
    case EROFS:
    case ENOTEMPTY: return ErrorAccessDenied;
    case EBADF: return ErrorInvalidHandle;
    case EIO:
    case EAGAIN:
    case ENOSPC:
    case EPIPE: return ErrorIoFailed;
    case ENOMEM:
    case EFAULT: return ErrorBadBuffer;
    case EINVAL: return ErrorInvalidArgument;
    // Unlisted numbers pass through: EINTR, 4 on Linux, stays 4.
    default: return static_cast<std::uint16_t>(error);
  }
}

// Not inlined, so that its return address is the point in the caller right after the call.
[[gnu::noinline]] void IoCheck() noexcept {
  if (PendingIoError == 0) {
    return;
  }
  const std::uint16_t code = PendingIoError;
  PendingIoError = 0;
  // IoCheck's own frame returns to this site, so FrameHoldingSite matches it and the trace starts
  // at the caller's frame.
  HaltWithError(code, __builtin_return_address(0));
}

}  // namespace unclist
