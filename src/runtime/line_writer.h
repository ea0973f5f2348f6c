// The line writers: records and the run-time error report on standard output, part of
// the standard streams unit (standard_streams.h, which brings this header with it).
//
// Owns every write(2), the writers' 256-byte buffers, and what a writer knows of the line
// it last wrote (LineOpen).
//
// Signal-safe: the run-time error report goes out through these writers after a fault,
// so everything here only copies bytes and calls write(2): no allocation, no stdio, no
// formatting by the C library.
#pragma once

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "runtime/standard_streams.h"
#include "runtime/system_calls.h"

namespace unclist {

struct LineWriter {
  int Descriptor = 1;
  std::size_t Pending = 0;  // bytes waiting in Buffer: Pending <= BlockSize
  // The last byte that reached the descriptor through this writer is not a line end: a
  // line has been cut between its pieces.
  bool LineOpen = false;
  // A piece is in write(2), or out without LineOpen telling yet what its last byte was:
  // a signal handler cannot know how much of it reached the descriptor.
  volatile bool InFlight = false;
  char Buffer[BlockSize] = {};
};

extern LineWriter StandardOutput;  // descriptor 1: the records
extern LineWriter ReportOutput;    // descriptor 1: the run-time error report

// Writes the concatenated pieces and one LF, in pieces of at most BlockSize bytes: a line
// of up to BlockSize bytes with its LF leaves in one write, and no write carries bytes of
// two lines. A write(2) that takes part of a piece is followed by one for the rest; only
// a write that fails or takes nothing is a failure. Every byte of the line is out, or
// dropped after a failure, on return.
// Signal-safe: the run-time error report goes out through it after a fault, so it only
// copies bytes and calls write(2).
void WriteLine(LineWriter& writer, std::initializer_list<std::string_view> pieces) noexcept;

// Marks a piece in flight for the write(2) that follows; EndFlight marks it done once
// LineOpen tells what reached the descriptor. The fences keep the compiler from moving
// the marks across the call or the update.
inline void BeginFlight(LineWriter& writer) noexcept {
  writer.InFlight = true;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}
inline void EndFlight(LineWriter& writer) noexcept {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  writer.InFlight = false;
}

// WriteAssembledLine after a write(2) that did not take the whole line (result): goes on
// with the rest, or leaves the failure pending; the piece is in flight until it returns.
void FinishWrite(LineWriter& writer, const char* bytes, std::size_t count, long result) noexcept;

// Writes a line that the caller has assembled with its LF, length bytes and at most
// BlockSize, from where it lies: the same bytes and the same write as WriteLine of its
// text. Nothing may be pending in writer, which holds after every WriteLine.
inline void WriteAssembledLine(LineWriter& writer, const char* line, std::size_t length) noexcept {
  if (PendingIoError != 0) {
    return;
  }
  BeginFlight(writer);
  const long result = SystemWrite(writer.Descriptor, line, length);
  if (result == static_cast<long>(length)) {
    writer.LineOpen = false;
    EndFlight(writer);
    return;
  }
  FinishWrite(writer, line, length, result);
}

// WriteAssembledLine for a line of more than BlockSize bytes: the same bytes and the same
// writes as WriteLine of its text, pieces of BlockSize bytes from its start.
void WriteAssembledLongLine(LineWriter& writer, const char* line, std::size_t length) noexcept;

}  // namespace unclist
