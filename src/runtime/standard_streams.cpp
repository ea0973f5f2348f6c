#include "runtime/standard_streams.h"

#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cerrno>
#include <cstring>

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

// The one place that calls read(2): the result becomes held bytes, the end of the input
// at this moment (no bytes), or a pending failure code. Only an interrupted call is
// issued again. Returns whether bytes were delivered.
bool ReadBlock(LineReader& reader) noexcept {
  ssize_t result = 0;
  do {
    result = ::read(reader.Descriptor, reader.Block, BlockSize);
  } while (result < 0 && errno == EINTR);
  reader.Position = 0;
  if (result < 0) {
    reader.Count = 0;
    PendingIoError = ErrnoToIoError(errno);
    return false;
  }
  reader.Count = static_cast<std::size_t>(result);
  return result > 0;
}

// The first CR or LF in [begin, end), or end. Looks at each byte once: sixteen at a
// time with SSE2, then eight at a time in a 64-bit word, where a byte equal to the
// terminator becomes zero after the exclusive or and the classic zero-byte test marks it
// (marks above the first true zero can be spurious, so only the lowest one is used).
const char* FindTerminator(const char* begin, const char* end) noexcept {
  const char* at = begin;
#if defined(__SSE2__)
  const __m128i lf16 = _mm_set1_epi8(LineFeed);
  const __m128i cr16 = _mm_set1_epi8(CarriageReturn);
  while (end - at >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const int marks =
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, lf16), _mm_cmpeq_epi8(bytes, cr16)));
    if (marks != 0) {
      return at + std::countr_zero(static_cast<unsigned>(marks));
    }
    at += 16;
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t Ones = 0x0101010101010101U;
    constexpr std::uint64_t Highs = 0x8080808080808080U;
    while (end - at >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, at, sizeof word);
      const std::uint64_t lf = word ^ (Ones * static_cast<unsigned char>(LineFeed));
      const std::uint64_t cr = word ^ (Ones * static_cast<unsigned char>(CarriageReturn));
      const std::uint64_t marks = (((lf - Ones) & ~lf) | ((cr - Ones) & ~cr)) & Highs;
      if (marks != 0) {
        return at + std::countr_zero(marks) / 8;
      }
      at += 8;
    }
  }
  while (at != end && *at != LineFeed && *at != CarriageReturn) {
    ++at;
  }
  return at;
}

// The one place that calls write(2). A failed call, or one that writes fewer bytes than
// asked (treated as a failure, never continued), leaves 101 pending; either way the
// buffer is empty afterwards and unwritten bytes are dropped.
void WriteBlock(LineWriter& writer) noexcept {
  ssize_t result = 0;
  do {
    result = ::write(writer.Descriptor, writer.Buffer, writer.Pending);
  } while (result < 0 && errno == EINTR);
  if (result < 0 || static_cast<std::size_t>(result) != writer.Pending) {
    PendingIoError = ErrorWriteFailed;
  }
  writer.Pending = 0;
}

}  // namespace

void PrepareStandardStreams() noexcept {
  StandardInput.Descriptor = STDIN_FILENO;
  StandardInput.Count = 0;
  StandardInput.Position = 0;
  StandardOutput.Descriptor = STDOUT_FILENO;
  StandardOutput.Pending = 0;
  ReportOutput.Descriptor = STDOUT_FILENO;
  ReportOutput.Pending = 0;
  PendingIoError = 0;
}

bool AtEndOfInput(LineReader& reader) noexcept {
  if (PendingIoError != 0) {
    return true;
  }
  if (HoldsUnreadByte(reader)) {
    return false;
  }
  return !ReadBlock(reader);
}

namespace {

// ReadLine's text step: every byte up to the first CR or LF, which stays unread, or up to
// the end. A line whose terminator lies in the block it starts in is left there and given
// as held (the result is true); a line that spans blocks is gathered in line.
bool TakeText(LineReader& reader, Text& line, std::string_view& held) {
  for (bool first = true;; first = false) {
    if (!HoldsUnreadByte(reader) && !ReadBlock(reader)) {
      return false;
    }
    const char* const begin = reader.Block + reader.Position;
    const char* const end = reader.Block + reader.Count;
    const char* const stop = FindTerminator(begin, end);
    const auto taken = static_cast<std::size_t>(stop - begin);
    reader.Position += taken;
    if (first && stop != end) {
      held = std::string_view(begin, taken);
      return true;
    }
    Append(line, begin, taken);
    if (stop != end) {
      return false;
    }
  }
}

// ReadLine's terminator step: LF, CR LF or a lone CR. A CR that is the last byte held
// reads the next block, so that a CR LF split between two reads is one terminator; a line
// still held in the block is gathered first, since that read overwrites it. A byte that is
// neither CR nor LF is left alone: a read that delivered nothing in mid-line (end of
// input typed twice on a terminal, a file still growing) must not cost the next line its
// first byte.
void TakeTerminator(LineReader& reader, Text& line, std::string_view held, bool& isHeld) {
  if (!HoldsUnreadByte(reader) && !ReadBlock(reader)) {
    return;
  }
  const char first = reader.Block[reader.Position];
  if (first != LineFeed && first != CarriageReturn) {
    return;
  }
  ++reader.Position;
  if (first == LineFeed) {
    return;
  }
  if (!HoldsUnreadByte(reader)) {
    if (isHeld) {
      Append(line, held.data(), held.size());
      isHeld = false;
    }
    if (!ReadBlock(reader)) {
      return;
    }
  }
  if (reader.Block[reader.Position] == LineFeed) {
    ++reader.Position;
  }
}

}  // namespace

std::string_view ReadLine(LineReader& reader, Text& line) {
  Clear(line);
  if (PendingIoError != 0) {
    return {};
  }
  std::string_view held;
  bool isHeld = TakeText(reader, line, held);
  if (PendingIoError == 0) {
    TakeTerminator(reader, line, held, isHeld);
  }
  return isHeld ? held : View(line);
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
    WriteBlock(writer);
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
      WriteBlock(writer);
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
    WriteBlock(writer);
    if (PendingIoError != 0) {
      return;
    }
  }
  writer.Buffer[writer.Pending] = LineFeed;
  ++writer.Pending;
  WriteBlock(writer);
}

std::uint16_t ErrnoToIoError(int error) noexcept {
  switch (error) {
    case ENOENT: return 2;
    case ENAMETOOLONG: return 3;
    case ENFILE:
    case EMFILE: return 4;
    case EACCES:
    case EEXIST:
    case EISDIR:
    case EROFS:
    case ENOTEMPTY: return 5;
    case EBADF: return 6;
    case EIO:
    case EAGAIN:
    case ENOSPC:
    case EPIPE: return 101;
    case ENOMEM:
    case EFAULT: return 217;
    case EINVAL: return 218;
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
