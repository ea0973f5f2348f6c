// Standard streams: the line reader on descriptor 0, the two line writers on descriptor 1,
// and the pending failure code that every stream operation leaves behind.
//
// Owns every read(2) and write(2) of the program, the 256-byte blocks they move, the
// splitting of input into lines, and PendingIoError with IoCheck. Each operation makes
// its system calls and returns; it never ends the program and never reports anything. A
// failure leaves its code in PendingIoError, every operation does nothing while a code is
// pending, and only IoCheck, which the caller runs right after every operation, takes the
// code and ends the program with it. The common case of each operation (a line that lies
// whole in the block, no failure pending) is inline; the rest is in the .cpp.
#pragma once

#include <unistd.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "runtime/text.h"

namespace unclist {

inline constexpr std::size_t BlockSize = 256;

// The code of the stream failure waiting for IoCheck; 0 when there is none.
extern std::uint16_t PendingIoError;

struct LineReader {
  static constexpr std::size_t EndWords = BlockSize / 64;
  int Descriptor = 0;
  std::size_t Count = 0;     // valid bytes in Block: Position <= Count <= BlockSize
  std::size_t Position = 0;  // the next unread byte; none is held when Position == Count
  // Bit i of the block's line-end map is set exactly when i < Count and byte i of the
  // block is a CR or LF; it is made once per block, when the block is read.
  std::uint64_t Ends[EndWords] = {};
  // The block is the second half (BlockOf); read(2) never writes the first, which holds,
  // right in front of the block, the head of a line that began in the block before.
  alignas(16) char Bytes[2 * BlockSize] = {};
};

// cppcheck-suppress constParameter ; the block is written through the result
inline char* BlockOf(LineReader& reader) noexcept { return reader.Bytes + BlockSize; }
inline const char* BlockOf(const LineReader& reader) noexcept { return reader.Bytes + BlockSize; }

struct LineWriter {
  int Descriptor = 1;
  std::size_t Pending = 0;  // bytes waiting in Buffer: Pending <= BlockSize
  // The last byte that reached the descriptor through this writer is not a line end: a
  // line has been cut between its pieces. A piece still in write(2) does not count yet.
  bool LineOpen = false;
  char Buffer[BlockSize] = {};
};

extern LineReader StandardInput;   // descriptor 0: the listing
extern LineWriter StandardOutput;  // descriptor 1: the records
extern LineWriter ReportOutput;    // descriptor 1: the run-time error report

// Binds the reader and both writers to their descriptors, empty, with no failure pending.
void PrepareStandardStreams() noexcept;

// The one place that calls read(2), made only when no unread byte is held: the result
// becomes a fresh block with its line-end map, the end of the input at this moment (no
// bytes), or a pending failure code. Only an interrupted call is issued again. Returns
// whether bytes were delivered.
bool ReadBlock(LineReader& reader) noexcept;

// True when the input is used up, or when a failure is pending. Reads a block only when no
// unread byte is held; the block stays for ReadLine.
inline bool AtEndOfInput(LineReader& reader) noexcept {
  if (PendingIoError != 0) {
    return true;
  }
  if (reader.Position < reader.Count) {
    return false;
  }
  return !ReadBlock(reader);
}

// The position of the first CR or LF at or after from in the block, or Count.
inline std::size_t NextLineEnd(const LineReader& reader, std::size_t from) noexcept {
  if (from >= reader.Count) {
    return reader.Count;
  }
  std::size_t word = from / 64;
  std::uint64_t ends = reader.Ends[word] & (~std::uint64_t{0} << (from % 64));
  while (ends == 0) {
    if (++word == LineReader::EndWords) {
      return reader.Count;
    }
    ends = reader.Ends[word];
  }
  return word * 64 + static_cast<std::size_t>(std::countr_zero(ends));
}

// ReadLine for every line that the common case does not cover; see ReadLine.
std::string_view ReadLineAcrossBlocks(LineReader& reader, Text& line);

// The next line's text, without its terminator (LF, CR LF or a lone CR); the terminator
// is consumed. A line that lies whole in the block, or in two blocks with its head moved
// in front of the second, is given where it lies; a longer one is gathered in line,
// whatever its length. The text stays valid until the next operation on reader or line.
inline std::string_view ReadLine(LineReader& reader, Text& line) {
  if (PendingIoError == 0) {
    const std::size_t start = reader.Position;
    const std::size_t end = NextLineEnd(reader, start);
    if (end + 1 < reader.Count) {
      const char* const block = BlockOf(reader);
      std::size_t next = end + 1;
      if (block[end] == '\r' && block[next] == '\n') {
        ++next;
      }
      reader.Position = next;
      return {block + start, end - start};
    }
  }
  return ReadLineAcrossBlocks(reader, line);
}

// Writes the concatenated pieces and one LF, in pieces of at most BlockSize bytes: a line
// of up to BlockSize bytes with its LF leaves in one write, and no write carries bytes of
// two lines. A write(2) that takes part of a piece is followed by one for the rest; only
// a write that fails or takes nothing is a failure. Every byte of the line is out, or
// dropped after a failure, on return.
// Signal-safe: the run-time error report goes out through it after a fault, so it only
// copies bytes and calls write(2).
void WriteLine(LineWriter& writer, std::initializer_list<std::string_view> pieces) noexcept;

// WriteAssembledLine after a write(2) that did not take the whole line (result): goes on
// with the rest, or leaves the failure pending.
void FinishWrite(LineWriter& writer, const char* bytes, std::size_t count, ssize_t result) noexcept;

// Writes a line that the caller has assembled with its LF, length bytes and at most
// BlockSize, from where it lies: the same bytes and the same write as WriteLine of its
// text. Nothing may be pending in writer, which holds after every WriteLine.
inline void WriteAssembledLine(LineWriter& writer, const char* line, std::size_t length) noexcept {
  if (PendingIoError != 0) {
    return;
  }
  const ssize_t result = ::write(writer.Descriptor, line, length);
  if (result == static_cast<ssize_t>(length)) {
    writer.LineOpen = false;
    return;
  }
  FinishWrite(writer, line, length, result);
}

// The failure code for the system error number of a failed read.
std::uint16_t ErrnoToIoError(int error) noexcept;

// IoCheck's test, which the caller makes inline before it calls IoCheck: a failure is
// pending. So the common case costs no call.
inline bool IoFailed() noexcept { return PendingIoError != 0; }

// Returns at once when no failure is pending; otherwise clears PendingIoError and ends the
// program with its code, raised at the point in the caller right after this call. Not
// inlined, and not marked as never returning, so that the caller's code goes on after
// the call and that point lies inside the caller, in every build type.
void IoCheck() noexcept;

}  // namespace unclist
