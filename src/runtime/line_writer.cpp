// Everything in this file may run in a signal handler, after a fault: the run-time error
// report is written through it. It only copies bytes and calls write(2); no allocation,
// no stdio, no formatting by the C library.
#include "runtime/line_writer.h"

#include <cerrno>
#include <cstring>

#include "runtime/bytes.h"
#include "runtime/exit_codes.h"

namespace unclist {

LineWriter StandardOutput;
LineWriter ReportOutput;

// After a write(2) that did not take all count bytes: only an interrupted call is issued
// again as it was; a call that fails otherwise, or takes nothing, leaves ErrorIoFailed
// pending and the rest is dropped.
void FinishWrite(LineWriter& writer, const char* bytes, std::size_t count, long result) noexcept {
  std::size_t sent = 0;
  for (;;) {
    if (result > 0) {
      sent += static_cast<std::size_t>(result);
      if (sent == count) {
        break;
      }
    } else if (result != -EINTR) {
      PendingIoError = ErrorIoFailed;
      break;
    }
    result = SystemWrite(writer.Descriptor, bytes + sent, count - sent);
  }
  if (sent != 0) {
    writer.LineOpen = bytes[sent - 1] != LineFeed;
  }
  EndFlight(writer);
}

namespace {

// Writes one piece, count bytes from bytes, count at least 1: the write(2) of the lines
// assembled in a writer's buffer (WriteAssembledLine makes the same call inline for a
// line assembled by the caller). A short write is not a failure: FinishWrite writes the
// rest. Either way LineOpen tells whether the last byte out ended a line.
void WriteBlock(LineWriter& writer, const char* bytes, std::size_t count) noexcept {
  BeginFlight(writer);
  const long result = SystemWrite(writer.Descriptor, bytes, count);
  if (result == static_cast<long>(count)) {
    writer.LineOpen = bytes[count - 1] != LineFeed;
    EndFlight(writer);
    return;
  }
  FinishWrite(writer, bytes, count, result);
}

// Writes the writer's buffer, which is empty afterwards in every case.
void WriteBuffer(LineWriter& writer) noexcept {
  WriteBlock(writer, writer.Buffer, writer.Pending);
  writer.Pending = 0;
}

}  // namespace

void WriteLine(LineWriter& writer, std::initializer_list<std::string_view> pieces) noexcept {
  if (PendingIoError != 0) {
    return;
  }
  std::size_t length = 1;  // the LF
  for (const std::string_view piece : pieces) {
    length += piece.size();
  }
  if (length <= BlockSize - writer.Pending) {
    // The whole line fits: one pass of copies, one write. Separators are single bytes.
    char* out = writer.Buffer + writer.Pending;
    for (const std::string_view piece : pieces) {
      if (piece.size() == 1) {
        *out++ = piece.front();
      } else if (!piece.empty()) {
        std::memcpy(out, piece.data(), piece.size());
        out += piece.size();
      }
    }
    *out++ = LineFeed;
    writer.Pending = static_cast<std::size_t>(out - writer.Buffer);
    WriteBuffer(writer);
    return;
  }
  // A longer line leaves in pieces of exactly BlockSize bytes; the last piece, with the
  // LF, may be shorter. A full buffer is written only when more bytes follow.
  for (const std::string_view piece : pieces) {
    const char* bytes = piece.data();
    std::size_t count = piece.size();
    while (count > BlockSize - writer.Pending) {
      const std::size_t room = BlockSize - writer.Pending;
      std::memcpy(writer.Buffer + writer.Pending, bytes, room);
      writer.Pending = BlockSize;
      WriteBuffer(writer);
      if (PendingIoError != 0) {
        // The rest of the line is dropped with the failed piece: writing it after the gap
        // would splice the line's tail onto whatever the descriptor did receive.
        return;
      }
      bytes += room;
      count -= room;
    }
    if (count != 0) {
      std::memcpy(writer.Buffer + writer.Pending, bytes, count);
      writer.Pending += count;
    }
  }
  if (writer.Pending == BlockSize) {
    WriteBuffer(writer);
    if (PendingIoError != 0) {
      return;
    }
  }
  writer.Buffer[writer.Pending] = LineFeed;
  ++writer.Pending;
  WriteBuffer(writer);
}

void WriteAssembledLongLine(LineWriter& writer, const char* line, std::size_t length) noexcept {
  const char* const end = line + length;
  while (PendingIoError == 0) {
    const auto rest = static_cast<std::size_t>(end - line);
    if (rest <= BlockSize) {
      WriteBlock(writer, line, rest);
      return;
    }
    WriteBlock(writer, line, BlockSize);
    line += BlockSize;
  }
}

}  // namespace unclist
