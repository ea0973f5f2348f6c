// Standard streams: the line reader on descriptor 0, the two line writers on descriptor 1,
// and the pending failure code that every stream operation leaves behind.
//
// Each operation makes its system calls and returns; it never ends the program and never
// reports anything. A failure leaves its code in PendingIoError, every operation does
// nothing while a code is pending, and only IoCheck, which the caller runs right after
// every operation, takes the code and ends the program with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "runtime/text.h"

namespace unclist {

inline constexpr std::size_t BlockSize = 256;
inline constexpr std::uint16_t ErrorWriteFailed = 101;

// The code of the stream failure waiting for IoCheck; 0 when there is none.
extern std::uint16_t PendingIoError;

struct LineReader {
  int Descriptor = 0;
  std::size_t Count = 0;     // valid bytes in Block: Position <= Count <= BlockSize
  std::size_t Position = 0;  // the next unread byte; none is held when Position == Count
  char Block[BlockSize];
};

struct LineWriter {
  int Descriptor = 1;
  std::size_t Pending = 0;  // bytes waiting in Buffer: Pending <= BlockSize
  char Buffer[BlockSize];
};

extern LineReader StandardInput;   // descriptor 0: the listing
extern LineWriter StandardOutput;  // descriptor 1: the records
extern LineWriter ReportOutput;    // descriptor 1: the run-time error report

// Binds the reader and both writers to their descriptors, empty, with no failure pending.
void PrepareStandardStreams() noexcept;

// True when the input is used up, or when a failure is pending. Reads a block only when no
// unread byte is held; the block stays for ReadLine.
bool AtEndOfInput(LineReader& reader) noexcept;

// The next line's text, without its terminator (LF, CR LF or a lone CR); the terminator
// is consumed. A line that lies whole in the block is given where it lies; a longer one
// is gathered in line, whatever its length. The text stays valid until the next
// operation on reader or line.
std::string_view ReadLine(LineReader& reader, Text& line);

// Writes the concatenated pieces and one LF, in pieces of at most BlockSize bytes: a line
// of up to BlockSize bytes with its LF leaves in one write(2), and no write carries bytes
// of two lines. Every byte of the line is out, or dropped after a failure, on return.
// Signal-safe: the run-time error report goes out through it after a fault, so it only
// copies bytes and calls write(2).
void WriteLine(LineWriter& writer, std::initializer_list<std::string_view> pieces) noexcept;

// The failure code for the system error number of a failed read.
std::uint16_t ErrnoToIoError(int error) noexcept;

// Returns at once when no failure is pending; otherwise clears PendingIoError and ends the
// program with its code, raised at the point in the caller right after this call.
void IoCheck() noexcept;

}  // namespace unclist
