// generate_listing: writes a generated share listing to standard output.
//
//   generate_listing [--entries N] [--bytes N] [--seed S] [--shares K] [--lf]
//                    [--long-line N | --long-header N]
//
// --entries counts entry lines (dot entries aside; default 1000, 0 for no limit);
// --bytes stops after the directory block that reaches that size; --lf writes LF line
// ends instead of the captured CR LF; --long-line N writes one share, one directory and a
// single file entry line of N bytes; --long-header N a share header line of N bytes, one
// directory and one short file entry. The same arguments always give the same bytes.

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "listing_generator.h"

namespace {

[[noreturn]] void Usage() {
  std::fputs(
      "usage: generate_listing [--entries N] [--bytes N] [--seed S] [--shares K] [--lf] "
      "[--long-line N | --long-header N]\n",
      stderr);
  std::exit(2);
}

std::uint64_t Number(const char* text) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0') {
    Usage();
  }
  return value;
}

bool WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  unclist_bench::GeneratorOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const bool hasValue = i + 1 < argc;
    if (argument == "--entries" && hasValue) {
      options.Entries = Number(argv[++i]);
    } else if (argument == "--bytes" && hasValue) {
      options.Bytes = Number(argv[++i]);
    } else if (argument == "--seed" && hasValue) {
      options.Seed = Number(argv[++i]);
    } else if (argument == "--shares" && hasValue) {
      options.Shares = static_cast<unsigned>(Number(argv[++i]));
    } else if (argument == "--long-line" && hasValue) {
      options.LongLine = Number(argv[++i]);
    } else if (argument == "--long-header" && hasValue) {
      options.LongLine = Number(argv[++i]);
      options.LongHeader = true;
    } else if (argument == "--lf") {
      options.CrLf = false;
    } else {
      Usage();
    }
  }
  unclist_bench::ListingGenerator generator(options);
  std::string buffer;
  buffer.reserve(1 << 20);
  while (generator.NextBlock(buffer)) {
    if (buffer.size() >= (1 << 20)) {
      if (!WriteAll(buffer)) {
        return 1;
      }
      buffer.clear();
    }
  }
  return WriteAll(buffer) ? 0 : 1;
}
