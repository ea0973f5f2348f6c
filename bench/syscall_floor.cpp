// syscall_floor: the system calls of the I/O contract and nothing else.
//
//   syscall_floor RECORDS INPUT_BYTES < listing > records
//
// Reads standard input to its end in read(2) calls of 256 bytes and writes the records
// of RECORDS (the converter's output for that listing, one record per line) one write(2)
// per record, each of the record's length (pieces of 256 bytes for a longer one, as the
// contract has it). A record goes out once the share of the input read so far reaches
// the record's share of the output, which spreads the writes between the reads as a
// converter spreads them, without looking at a byte of the input. The output is the same
// bytes the converter writes. Its reads of standard input and writes of standard output
// are made as the converter makes them, with the system-call instruction written inline
// (runtime/system_calls.h), not through the C library's wrappers.
//
// RECORDS is streamed through a buffer of 64 KiB, so the floor's memory stays that of a
// small program whatever the listing's size; that costs one read(2) of RECORDS for every
// 64 KiB of output (about 1,600 for a million records), next to the million and more
// reads and writes of the contract.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/system_calls.h"

namespace {

constexpr std::size_t BlockSize = 256;
constexpr std::size_t RecordsBufferSize = std::size_t{64} << 10U;

// The records not yet written: Records[Begin, End) of the file, which runs on past End
// until Drained.
struct RecordStream {
  int Descriptor = -1;
  std::size_t Begin = 0;  // Begin <= End <= RecordsBufferSize
  std::size_t End = 0;
  bool Drained = false;
  char Records[RecordsBufferSize];
};

RecordStream Stream;

// Makes at least `wanted` unwritten bytes available, or every byte left when fewer remain.
// Returns false when reading the file failed.
bool Hold(RecordStream& stream, std::size_t wanted) {
  if (stream.End - stream.Begin >= wanted || stream.Drained) {
    return true;
  }
  std::memmove(stream.Records, stream.Records + stream.Begin, stream.End - stream.Begin);
  stream.End -= stream.Begin;
  stream.Begin = 0;
  while (stream.End < wanted && !stream.Drained) {
    const ssize_t got =
        ::read(stream.Descriptor, stream.Records + stream.End, RecordsBufferSize - stream.End);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      std::perror("syscall_floor: reading the records");
      return false;
    }
    stream.Drained = got == 0;
    stream.End += static_cast<std::size_t>(got);
  }
  return true;
}

bool WriteOnce(const char* bytes, std::size_t count) {
  long written = 0;
  do {
    written = unclist::SystemWrite(STDOUT_FILENO, bytes, count);
  } while (written == -EINTR);
  return written == static_cast<long>(count);
}

// Writes the next piece of the records: up to and including the next LF, but at most
// BlockSize bytes (the end of the file ends a last piece without one). Returns its length,
// 0 after a failure; `ended` tells whether the piece ended its record.
std::size_t WritePiece(RecordStream& stream, bool& ended) {
  if (stream.End - stream.Begin < BlockSize && !Hold(stream, BlockSize)) {
    return 0;
  }
  const std::size_t held = stream.End - stream.Begin;
  const std::size_t window = held < BlockSize ? held : BlockSize;
  const char* const begin = stream.Records + stream.Begin;
  const void* const lineFeed = std::memchr(begin, '\n', window);
  const std::size_t piece =
      lineFeed == nullptr ? window : static_cast<std::size_t>(static_cast<const char*>(lineFeed) - begin) + 1;
  if (piece == 0 || !WriteOnce(begin, piece)) {
    return 0;
  }
  stream.Begin += piece;
  ended = lineFeed != nullptr || (stream.Drained && held == piece);
  return piece;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: syscall_floor RECORDS INPUT_BYTES < listing\n", stderr);
    return 2;
  }
  Stream.Descriptor = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  const off_t size = Stream.Descriptor < 0 ? -1 : ::lseek(Stream.Descriptor, 0, SEEK_END);
  if (size < 0 || ::lseek(Stream.Descriptor, 0, SEEK_SET) != 0) {
    std::perror(argv[1]);
    return 2;
  }
  const auto outputSize = static_cast<unsigned long long>(size);
  const unsigned long long inputSize = std::strtoull(argv[2], nullptr, 10);

  char block[BlockSize];
  unsigned long long consumed = 0;
  unsigned long long written = 0;
  bool ended = false;
  while (written < outputSize || !ended) {
    if (!ended) {
      long got = 0;
      do {
        got = unclist::SystemRead(STDIN_FILENO, block, BlockSize);
      } while (got == -EINTR);
      if (got < 0) {
        return 1;
      }
      ended = got == 0;
      consumed += static_cast<unsigned long long>(got);
    }
    // The output due once this much of the input has been read.
    const unsigned long long due =
        ended || inputSize == 0
            ? outputSize
            : static_cast<unsigned long long>(static_cast<double>(consumed) / static_cast<double>(inputSize) *
                                              static_cast<double>(outputSize));
    // Whole records only: the pieces of a long one leave back to back.
    bool recordEnded = true;
    while (written < outputSize && (written < due || !recordEnded)) {
      const std::size_t piece = WritePiece(Stream, recordEnded);
      if (piece == 0) {
        return 1;
      }
      written += piece;
    }
  }
  return 0;
}
