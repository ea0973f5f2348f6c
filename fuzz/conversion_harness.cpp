#include "conversion_harness.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "conversion/listing_converter.h"
#include "listing_model.h"
#include "runtime/standard_streams.h"

namespace unclist::harness {
namespace {

// The memory files live as long as the process: opened once, emptied before every use.
int MemoryFile(const char* name) {
  const int descriptor = ::memfd_create(name, MFD_CLOEXEC);
  if (descriptor < 0) {
    std::perror("memfd_create");
    std::abort();
  }
  return descriptor;
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::perror(what);
    std::abort();
  }
}

void Refill(int descriptor, std::string_view bytes) {
  Check(::ftruncate(descriptor, 0) == 0, "ftruncate");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written =
        ::pwrite(descriptor, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    Check(written > 0, "pwrite");
    done += static_cast<std::size_t>(written);
  }
  Check(::lseek(descriptor, 0, SEEK_SET) == 0, "lseek");
}

std::string Contents(int descriptor) {
  std::string bytes;
  char block[4096];
  for (off_t offset = 0;;) {
    const ssize_t count = ::pread(descriptor, block, sizeof block, offset);
    Check(count >= 0, "pread");
    if (count == 0) {
      return bytes;
    }
    bytes.append(block, static_cast<std::size_t>(count));
    offset += count;
  }
}

// Shows every byte: printable ASCII as itself, backslash doubled, the rest as \xHH.
std::string Visible(std::string_view bytes) {
  std::string shown;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\\') {
      shown += "\\\\";
    } else if (byte == '\n') {
      shown += "\\n\n";
    } else if (byte >= 0x20 && byte < 0x7F) {
      shown += c;
    } else {
      constexpr char Hex[] = "0123456789ABCDEF";
      shown += "\\x";
      shown += Hex[byte >> 4U];
      shown += Hex[byte & 0xFU];
    }
  }
  return shown;
}

}  // namespace

std::string ConvertedRecords(std::string_view input) {
  static const int InputFile = MemoryFile("unclist-input");
  static const int OutputFile = MemoryFile("unclist-output");
  Refill(InputFile, input);
  Refill(OutputFile, {});

  PrepareStandardStreams();
  StandardInput.Descriptor = InputFile;
  StandardOutput.Descriptor = OutputFile;
  ReportOutput.Descriptor = OutputFile;
  ListingConverter();
  return Contents(OutputFile);
}

std::string Difference(std::string_view input) {
  const std::string actual = ConvertedRecords(input);
  const std::string expected = model::ExpectedRecords(input);
  if (actual == expected) {
    return {};
  }
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) {
    ++at;
  }
  return "the conversion and the model differ from output byte " + std::to_string(at) + " on\n" + "input (" +
         std::to_string(input.size()) + " bytes):\n" + Visible(input) + "\n" + "conversion wrote (" +
         std::to_string(actual.size()) + " bytes):\n" + Visible(actual) + "\n" + "model expects (" +
         std::to_string(expected.size()) + " bytes):\n" + Visible(expected) + "\n";
}

}  // namespace unclist::harness
