// syscall_floor: the system calls of the I/O contract and nothing else.
//
//   syscall_floor RECORDS INPUT_BYTES < listing > records
//
// Reads standard input to its end in read(2) calls of 256 bytes and writes the records
// of RECORDS (the converter's output for that listing, one record per line) one write(2)
// per record, each of the record's length (pieces of 256 bytes for a longer one, as the
// contract has it). A record goes out once the share of the input read so far reaches
// the record's share of the output, which spreads the writes between the reads as a
// converter spreads them, without looking at a byte of the input. RECORDS is mapped, not
// read, so the only read(2) calls are those on standard input; the output is the same
// bytes the converter writes.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t BlockSize = 256;

bool WriteOnce(const char* bytes, std::size_t count) {
  ssize_t written = 0;
  do {
    written = ::write(STDOUT_FILENO, bytes, count);
  } while (written < 0 && errno == EINTR);
  return written == static_cast<ssize_t>(count);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: syscall_floor RECORDS INPUT_BYTES < listing\n", stderr);
    return 2;
  }
  const int records = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat status {};
  if (records < 0 || ::fstat(records, &status) != 0) {
    std::perror(argv[1]);
    return 2;
  }
  const auto outputSize = static_cast<std::size_t>(status.st_size);
  const char* output = nullptr;
  if (outputSize != 0) {
    void* mapped = ::mmap(nullptr, outputSize, PROT_READ, MAP_PRIVATE, records, 0);
    if (mapped == MAP_FAILED) {
      std::perror("mmap");
      return 2;
    }
    output = static_cast<const char*>(mapped);
  }
  ::close(records);
  const unsigned long long inputSize = std::strtoull(argv[2], nullptr, 10);

  char block[BlockSize];
  unsigned long long consumed = 0;
  std::size_t written = 0;
  bool ended = false;
  while (written < outputSize || !ended) {
    if (!ended) {
      ssize_t got = 0;
      do {
        got = ::read(STDIN_FILENO, block, BlockSize);
      } while (got < 0 && errno == EINTR);
      if (got < 0) {
        return 1;
      }
      ended = got == 0;
      consumed += static_cast<unsigned long long>(got);
    }
    // The output due once this much of the input has been read.
    const std::size_t due =
        ended || inputSize == 0
            ? outputSize
            : static_cast<std::size_t>(static_cast<double>(consumed) / static_cast<double>(inputSize) *
                                       static_cast<double>(outputSize));
    while (written < outputSize && written < due) {
      const void* lineFeed = std::memchr(output + written, '\n', outputSize - written);
      const std::size_t end = lineFeed == nullptr
                                  ? outputSize
                                  : static_cast<std::size_t>(static_cast<const char*>(lineFeed) - output) + 1;
      while (written < end) {
        const std::size_t piece = end - written < BlockSize ? end - written : BlockSize;
        if (!WriteOnce(output + written, piece)) {
          return 1;
        }
        written += piece;
      }
    }
  }
  return 0;
}
