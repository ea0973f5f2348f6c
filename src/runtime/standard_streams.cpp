#include "runtime/standard_streams.h"

#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cerrno>
#include <cstring>

#include "runtime/exit_codes.h"
#include "runtime/termination.h"

namespace unclist {

std::uint16_t PendingIoError = 0;
LineReader StandardInput;
LineWriter StandardOutput;
LineWriter ReportOutput;

namespace {

constexpr char LineFeed = '\n';
constexpr char CarriageReturn = '\r';

bool HoldsUnreadByte(const LineReader& reader) noexcept { return reader.Position < reader.Count; }

}  // namespace

// After a write(2) that did not take all count bytes: only an interrupted call is issued
// again as it was; a call that fails otherwise, or takes nothing, leaves ErrorIoFailed
// pending and the rest is dropped.
void FinishWrite(LineWriter& writer, const char* bytes, std::size_t count, ssize_t result) noexcept {
  std::size_t sent = 0;
  for (;;) {
    if (result > 0) {
      sent += static_cast<std::size_t>(result);
      if (sent == count) {
        break;
      }
    } else if (result == 0 || errno != EINTR) {
      PendingIoError = ErrorIoFailed;
      break;
    }
    result = ::write(writer.Descriptor, bytes + sent, count - sent);
  }
  if (sent != 0) {
    writer.LineOpen = bytes[sent - 1] != LineFeed;
  }
}

namespace {

// Writes one piece, count bytes from bytes, count at least 1: the write(2) of the lines
// assembled in a writer's buffer (WriteAssembledLine makes the same call inline for a
// line assembled by the caller). A short write is not a failure: FinishWrite writes the
// rest. Either way LineOpen tells whether the last byte out ended a line.
void WriteBlock(LineWriter& writer, const char* bytes, std::size_t count) noexcept {
  const ssize_t result = ::write(writer.Descriptor, bytes, count);
  if (result == static_cast<ssize_t>(count)) {
    writer.LineOpen = bytes[count - 1] != LineFeed;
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

bool ReadBlock(LineReader& reader, std::size_t& keep) noexcept {
  // A block that would not fit behind the held bytes, or nothing to keep, starts again at
  // the front, with the head of the line moved there.
  if (reader.Count + BlockSize > LineReader::Capacity || keep == reader.Count) {
    const std::size_t head = reader.Count - keep;
    if (head != 0) {
      std::memmove(reader.Bytes, reader.Bytes + keep, head);
    }
    keep = 0;
    reader.Count = head;
  }
  ssize_t result = 0;
  do {
    result = ::read(reader.Descriptor, reader.Bytes + reader.Count, BlockSize);
  } while (result < 0 && errno == EINTR);
  reader.Position = reader.Count;
  if (result < 0) {
    PendingIoError = ErrnoToIoError(errno);
    result = 0;
  }
  reader.Count += static_cast<std::size_t>(result);
  reader.Bytes[reader.Count] = LineFeed;
  return result > 0;
}

void PrepareStandardStreams() noexcept {
  StandardInput.Descriptor = STDIN_FILENO;
  StandardInput.Count = 0;
  StandardInput.Position = 0;
  StandardInput.Bytes[0] = LineFeed;
  for (LineWriter* writer : {&StandardOutput, &ReportOutput}) {
    writer->Descriptor = STDOUT_FILENO;
    writer->Pending = 0;
    writer->LineOpen = false;
  }
  PendingIoError = 0;
}

namespace {

// The line being read: its bytes in the reader from Start to Stop, behind whatever of it
// has been gathered in Gathered already (nothing, unless the line grew too long to keep
// in the reader's bytes).
struct LineInProgress {
  std::size_t Start = 0;
  std::size_t Stop = 0;
  Text& Gathered;
};

// ReadBlock while a line is in progress and no unread byte is held: keeps the line's
// bytes (and a CR behind them) in front of the new ones, or, when they are too many for
// that, moves the line's text to Gathered first.
bool ReadOn(LineReader& reader, LineInProgress& line) {
  if (reader.Count - line.Start > LineReader::LongestHead) {
    Append(line.Gathered, reader.Bytes + line.Start, line.Stop - line.Start);
    line.Start = line.Stop;
  }
  const std::size_t length = line.Stop - line.Start;
  const bool delivered = ReadBlock(reader, line.Start);
  line.Stop = line.Start + length;
  return delivered;
}

// The text of the line in progress, whole.
std::string_view TextOf(const LineReader& reader, const LineInProgress& line) {
  if (line.Gathered.Length == 0) {
    return {reader.Bytes + line.Start, line.Stop - line.Start};
  }
  Append(line.Gathered, reader.Bytes + line.Start, line.Stop - line.Start);
  return View(line.Gathered);
}

// ReadLine's text step, for a line that began at Start and has no line end before from:
// every byte up to the first CR or LF, which stays unread, or up to the end of the input.
void TakeText(LineReader& reader, LineInProgress& line, std::size_t from) {
  if (!HoldsUnreadByte(reader)) {
    if (!ReadOn(reader, line)) {
      return;
    }
    from = reader.Position;
  }
  for (;;) {
    const std::size_t end = NextLineEnd(reader, from);
    line.Stop = end;
    reader.Position = end;
    if (end != reader.Count || !ReadOn(reader, line)) {
      return;
    }
    from = reader.Position;
  }
}

// ReadLine's terminator step: LF, CR LF or a lone CR. A CR that is the last byte held
// reads the next block, so that a CR LF split between two reads is one terminator. A byte
// that is neither CR nor LF is left alone: a read that delivered nothing in mid-line (end
// of input typed twice on a terminal, a file still growing) must not cost the next line
// its first byte.
void TakeTerminator(LineReader& reader, LineInProgress& line) {
  if (!HoldsUnreadByte(reader) && !ReadOn(reader, line)) {
    return;
  }
  const char first = reader.Bytes[reader.Position];
  if (first != LineFeed && first != CarriageReturn) {
    return;
  }
  ++reader.Position;
  if (first == LineFeed) {
    return;
  }
  if (!HoldsUnreadByte(reader) && !ReadOn(reader, line)) {
    return;
  }
  if (reader.Bytes[reader.Position] == LineFeed) {
    ++reader.Position;
  }
}

}  // namespace

std::string_view ReadLineAcrossBlocks(LineReader& reader, Text& line, std::size_t start, std::size_t from) {
  Clear(line);
  if (PendingIoError != 0) {
    return {};
  }
  LineInProgress progress{.Start = start, .Stop = start, .Gathered = line};
  TakeText(reader, progress, from);
  if (PendingIoError == 0) {
    TakeTerminator(reader, progress);
  }
  return TextOf(reader, progress);
}

std::string_view FinishLineAtEnd(LineReader& reader, Text& line, std::size_t start) {
  Clear(line);
  LineInProgress progress{.Start = start, .Stop = reader.Position, .Gathered = line};
  if (PendingIoError == 0) {
    TakeTerminator(reader, progress);
  }
  return TextOf(reader, progress);
}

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
  HaltWithError(code, __builtin_return_address(0));
}

}  // namespace unclist
