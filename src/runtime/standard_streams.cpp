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

// Makes the block's line-end map, each byte looked at once, then clears the bits at and
// beyond Count, whatever stale bytes lie there.
void MapLineEnds(LineReader& reader) noexcept {
#pragma GCC unroll 4
  for (std::size_t word = 0; word < LineReader::EndWords; ++word) {
    const char* const bytes = BlockOf(reader) + word * 64;
    std::uint64_t ends = 0;
#if defined(__SSE2__)
    const __m128i lf16 = _mm_set1_epi8(LineFeed);
    const __m128i cr16 = _mm_set1_epi8(CarriageReturn);
#pragma GCC unroll 4
    for (unsigned at = 0; at < 64; at += 16) {
      const __m128i chunk = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes + at));  // Bytes is aligned
      const int marks =
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, lf16), _mm_cmpeq_epi8(chunk, cr16)));
      ends |= std::uint64_t{static_cast<std::uint16_t>(marks)} << at;
    }
#else
    if constexpr (std::endian::native == std::endian::little) {
      // Eight bytes in a 64-bit word: a byte equal to the terminator is zero after the
      // exclusive or; zeroBytes sets the high bit of exactly those bytes, and the multiply
      // gathers the eight high bits, byte k's into bit k of the top byte.
      constexpr std::uint64_t Ones = 0x0101010101010101U;
      constexpr std::uint64_t Lows = 0x7F7F7F7F7F7F7F7FU;
      constexpr std::uint64_t Gather = 0x0102040810204080U;
      const auto zeroBytes = [](std::uint64_t value) { return ~(((value & Lows) + Lows) | value | Lows); };
      for (unsigned at = 0; at < 64; at += 8) {
        std::uint64_t value = 0;
        std::memcpy(&value, bytes + at, sizeof value);
        const std::uint64_t marks = zeroBytes(value ^ (Ones * static_cast<unsigned char>(LineFeed))) |
                                    zeroBytes(value ^ (Ones * static_cast<unsigned char>(CarriageReturn)));
        ends |= (((marks >> 7U) * Gather) >> 56U) << at;
      }
    } else {
      for (unsigned at = 0; at < 64; ++at) {
        if (bytes[at] == LineFeed || bytes[at] == CarriageReturn) {
          ends |= std::uint64_t{1} << at;
        }
      }
    }
#endif
    reader.Ends[word] = ends;
  }
  if (reader.Count < BlockSize) {
    const std::size_t word = reader.Count / 64;
    reader.Ends[word] &= (std::uint64_t{1} << (reader.Count % 64)) - 1;
    for (std::size_t rest = word + 1; rest < LineReader::EndWords; ++rest) {
      reader.Ends[rest] = 0;
    }
  }
}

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

bool ReadBlock(LineReader& reader) noexcept {
  ssize_t result = 0;
  do {
    result = ::read(reader.Descriptor, BlockOf(reader), BlockSize);
  } while (result < 0 && errno == EINTR);
  reader.Position = 0;
  if (result < 0) {
    reader.Count = 0;
    PendingIoError = ErrnoToIoError(errno);
    return false;
  }
  reader.Count = static_cast<std::size_t>(result);
  MapLineEnds(reader);
  return result > 0;
}

void PrepareStandardStreams() noexcept {
  StandardInput.Descriptor = STDIN_FILENO;
  StandardInput.Count = 0;
  StandardInput.Position = 0;
  for (LineWriter* writer : {&StandardOutput, &ReportOutput}) {
    writer->Descriptor = STDOUT_FILENO;
    writer->Pending = 0;
    writer->LineOpen = false;
  }
  PendingIoError = 0;
}

namespace {

// Moves text, a line that lies in the block, in front of it, where the next read of the
// block does not reach; a text that lies partly in front already is gathered in line.
std::string_view KeepBeforeRead(LineReader& reader, Text& line, std::string_view text) {
  const auto at = reinterpret_cast<std::uintptr_t>(text.data());
  const auto front = reinterpret_cast<std::uintptr_t>(reader.Bytes);
  const std::uintptr_t block = front + BlockSize;
  if (text.empty() || at < front || at >= block + BlockSize || at + text.size() <= block) {
    return text;  // in line, or in front of the block already
  }
  if (at >= block) {
    char* const kept = BlockOf(reader) - text.size();
    std::memmove(kept, text.data(), text.size());
    return {kept, text.size()};
  }
  Append(line, text.data(), text.size());
  return View(line);
}

// ReadLine's text step: every byte up to the first CR or LF, which stays unread, or up to
// the end of the input, given where it lies when it lies in the held bytes and gathered
// in line otherwise.
std::string_view TakeText(LineReader& reader, Text& line) {
  if (!HoldsUnreadByte(reader) && !ReadBlock(reader)) {
    return {};
  }
  std::size_t start = reader.Position;
  std::size_t stop = NextLineEnd(reader, start);
  reader.Position = stop;
  std::string_view text(BlockOf(reader) + start, stop - start);
  if (stop != reader.Count) {
    return text;
  }
  // The line runs on into the next block: its head goes in front of the block. From a
  // full block the bytes move by exactly BlockSize, in chunks of 16 taken from the end:
  // the last chunk may take up to 15 bytes before the head along, all of them in Bytes.
  if (reader.Count == BlockSize) {
    char* const block = BlockOf(reader);
    for (std::size_t moved = 0; moved < text.size(); moved += 16) {
      std::memcpy(block - moved - 16, block + BlockSize - moved - 16, 16);
    }
    text = {block - text.size(), text.size()};
  } else {
    text = KeepBeforeRead(reader, line, text);
  }
  if (!ReadBlock(reader)) {
    return text;
  }
  stop = NextLineEnd(reader, 0);
  reader.Position = stop;
  if (stop != reader.Count) {
    return {text.data(), text.size() + stop};
  }
  // Longer than that: gathered block by block.
  Append(line, text.data(), text.size() + stop);
  for (;;) {
    if (!ReadBlock(reader)) {
      return View(line);
    }
    start = 0;
    stop = NextLineEnd(reader, start);
    reader.Position = stop;
    Append(line, BlockOf(reader), stop);
    if (stop != reader.Count) {
      return View(line);
    }
  }
}

// ReadLine's terminator step after text: LF, CR LF or a lone CR. Gives text back, moved
// out of the block's way when the block had to be read again: a CR that is the last byte
// held reads the next block, so that a CR LF split between two reads is one terminator.
// A byte that is neither CR nor LF is left alone: a read that delivered nothing in
// mid-line (end of input typed twice on a terminal, a file still growing) must not cost
// the next line its first byte.
std::string_view TakeTerminator(LineReader& reader, Text& line, std::string_view text) {
  if (!HoldsUnreadByte(reader)) {
    text = KeepBeforeRead(reader, line, text);
    if (!ReadBlock(reader)) {
      return text;
    }
  }
  const char* const block = BlockOf(reader);
  const char first = block[reader.Position];
  if (first != LineFeed && first != CarriageReturn) {
    return text;
  }
  ++reader.Position;
  if (first == LineFeed) {
    return text;
  }
  if (!HoldsUnreadByte(reader)) {
    text = KeepBeforeRead(reader, line, text);
    if (!ReadBlock(reader)) {
      return text;
    }
  }
  if (block[reader.Position] == LineFeed) {
    ++reader.Position;
  }
  return text;
}

}  // namespace

std::string_view ReadLineAcrossBlocks(LineReader& reader, Text& line) {
  Clear(line);
  if (PendingIoError != 0) {
    return {};
  }
  const std::string_view text = TakeText(reader, line);
  if (PendingIoError != 0) {
    return text;
  }
  return TakeTerminator(reader, line, text);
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
