// syscall_replay: the recorded read(2) and write(2) calls of a run of unclist, made again
// in their order and nothing else: a true lower bound for any program that makes them.
//
//   syscall_replay --compile TRACE CALLS     turn strace's log of unclist into CALLS
//   syscall_replay CALLS RECORDS < listing > records
//
// TRACE is what `strace -s 0 -e trace=read,write -o TRACE unclist` writes; CALLS holds one
// 16-bit number for each read of descriptor 0 (0: a read of 256 bytes) and each write of
// descriptor 1 (its byte count), in the order they were made. The replay maps CALLS and
// RECORDS (unclist's output for that listing) into memory, whole and at once, and makes
// each call in turn, every write from where its bytes lie in RECORDS: no copy, no
// scanning, no decisions. Unlike the floor (syscall_floor), which finds its own place for
// each write and streams the records through a buffer, it does no work of its own that a
// converter would not do; its memory is the two files mapped. It makes its calls as
// unclist makes them, with the system-call instruction written inline
// (runtime/system_calls.h), not through the C library's wrappers.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/system_calls.h"

namespace {

constexpr std::size_t BlockSize = 256;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "syscall_replay: %s\n", what);
  std::exit(2);
}

// The asked byte count of a logged call such as `write(1, ""..., 74) = 74`: the number
// after the last comma before the closing parenthesis.
std::size_t AskedCount(const std::string& line) {
  const std::size_t close = line.rfind(')');
  const std::size_t comma = line.rfind(',', close);
  if (close == std::string::npos || comma == std::string::npos) {
    Fail("a traced call without its byte count");
  }
  return std::stoul(line.substr(comma + 1, close - comma - 1));
}

// C stdio rather than iostreams, so that the replay's start-up carries no stream set-up.
int Compile(const char* tracePath, const char* callsPath) {
  std::FILE* const trace = std::fopen(tracePath, "r");
  if (trace == nullptr) {
    Fail("cannot read the trace");
  }
  std::vector<std::uint16_t> calls;
  char* text = nullptr;
  std::size_t capacity = 0;
  while (::getline(&text, &capacity, trace) > 0) {
    const std::string line(text);
    if (line.starts_with("read(0,")) {
      if (AskedCount(line) != BlockSize) {
        Fail("a read that does not ask for 256 bytes");
      }
      calls.push_back(0);
    } else if (line.starts_with("write(1,")) {
      const std::size_t count = AskedCount(line);
      if (count == 0 || count > BlockSize) {
        Fail("a write of no bytes or more than 256");
      }
      calls.push_back(static_cast<std::uint16_t>(count));
    }
  }
  std::free(text);
  std::fclose(trace);
  std::FILE* const out = std::fopen(callsPath, "wb");
  if (out == nullptr || std::fwrite(calls.data(), sizeof(std::uint16_t), calls.size(), out) != calls.size() ||
      std::fclose(out) != 0) {
    Fail("cannot write the calls");
  }
  return 0;
}

// The whole file mapped for reading, its pages read in at once; size 0 gives no mapping.
const char* MapWhole(const char* path, std::size_t& size) {
  const int descriptor = ::open(path, O_RDONLY | O_CLOEXEC);
  struct stat status {};
  if (descriptor < 0 || ::fstat(descriptor, &status) != 0) {
    Fail("cannot open a file to map");
  }
  size = static_cast<std::size_t>(status.st_size);
  if (size == 0) {
    ::close(descriptor);
    return nullptr;
  }
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, descriptor, 0);
  ::close(descriptor);
  if (mapped == MAP_FAILED) {
    Fail("cannot map a file");
  }
  return static_cast<const char*>(mapped);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--compile") {
    return Compile(argv[2], argv[3]);
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: syscall_replay --compile TRACE CALLS | syscall_replay CALLS RECORDS\n");
    return 2;
  }
  std::size_t callsSize = 0;
  std::size_t recordsSize = 0;
  const auto* const calls = reinterpret_cast<const std::uint16_t*>(MapWhole(argv[1], callsSize));
  const char* const records = MapWhole(argv[2], recordsSize);
  const std::size_t count = callsSize / sizeof(std::uint16_t);
  static char block[BlockSize];
  const char* next = records;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t bytes = calls[i];
    if (bytes == 0) {
      if (unclist::SystemRead(STDIN_FILENO, block, BlockSize) < 0) {
        return 1;
      }
    } else {
      if (unclist::SystemWrite(STDOUT_FILENO, next, bytes) != static_cast<long>(bytes)) {
        return 1;
      }
      next += bytes;
    }
  }
  return 0;
}
