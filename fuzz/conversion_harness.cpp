#include "conversion_harness.h"

#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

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

// Where the sending of an input's messages stands: the next message starts at At and has
// the size sizes[Turn % sizes.size()] (or what is left, if less).
struct SendPosition {
  std::size_t At = 0;
  std::size_t Turn = 0;
};

// Sends the messages from position on, one per read. Returns true once all are sent;
// false when send(2) fails, with errno set: EAGAIN under MSG_DONTWAIT when the socket
// holds all it can, or an error. A sequenced packet is sent whole or not at all.
bool SendFrom(int socket, std::string_view input, ReadSizes sizes, SendPosition& position, int flags) {
  while (position.At < input.size()) {
    const std::size_t size = std::min(sizes[position.Turn % sizes.size()], input.size() - position.At);
    const ssize_t sent = ::send(socket, input.data() + position.At, size, flags | MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) {
      continue;
    }
    if (sent < 0) {
      return false;
    }
    position.At += size;
    ++position.Turn;
  }
  return true;
}

void Convert(int input, int output) {
  PrepareStandardStreams();
  StandardInput.Descriptor = input;
  StandardOutput.Descriptor = output;
  ReportOutput.Descriptor = output;
  ListingConverter();
}

// The conversion of input delivered one message per read. The messages are sent up front
// as far as the socket holds them; the rest, if any, by a thread that waits for room while
// the conversion reads. The sender ends the input by shutting its side for writing.
void ConvertInMessages(std::string_view input, ReadSizes sizes, int output) {
  for (const std::size_t size : sizes) {
    if (size == 0 || size > BlockSize) {
      (void)std::fprintf(stderr, "read size %zu is outside 1 to %zu\n", size, BlockSize);
      std::abort();
    }
  }
  int ends[2] = {-1, -1};
  Check(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) == 0, "socketpair");
  const int reader = ends[0];
  const int sender = ends[1];
  // As much room as the system allows, so that most inputs need no second thread.
  const int room = 8 << 20;
  (void)::setsockopt(sender, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
  SendPosition position;
  std::thread rest;
  if (SendFrom(sender, input, sizes, position, MSG_DONTWAIT)) {
    Check(::shutdown(sender, SHUT_WR) == 0, "shutdown");
  } else {
    Check(errno == EAGAIN || errno == EWOULDBLOCK, "send");
    rest = std::thread([&] {
      if (SendFrom(sender, input, sizes, position, 0)) {
        (void)::shutdown(sender, SHUT_WR);
      }
    });
  }
  Convert(reader, output);
  // The conversion has read to the end, so the sender is done; should it not be, closing
  // the reader drops what waits and makes its next send fail.
  ::close(reader);
  if (rest.joinable()) {
    rest.join();
  }
  ::close(sender);
}

}  // namespace

std::string ConvertedRecords(std::string_view input, ReadSizes sizes) {
  static const int inputFile = MemoryFile("unclist-input");
  static const int outputFile = MemoryFile("unclist-output");
  Refill(outputFile, {});
  if (sizes.empty()) {
    Refill(inputFile, input);
    Convert(inputFile, outputFile);
  } else {
    ConvertInMessages(input, sizes, outputFile);
  }
  return Contents(outputFile);
}

std::string Difference(std::string_view input, ReadSizes sizes) {
  const std::string actual = ConvertedRecords(input, sizes);
  const std::string expected = model::ExpectedRecords(input);
  if (actual == expected) {
    return {};
  }
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) {
    ++at;
  }
  std::string reads = "as a regular file";
  if (!sizes.empty()) {
    reads = "in reads of";
    for (const std::size_t size : sizes) {
      reads += " " + std::to_string(size);
    }
    reads += " bytes, over and over";
  }
  return "the conversion and the model differ from output byte " + std::to_string(at) + " on\n" + "input (" +
         std::to_string(input.size()) + " bytes, read " + reads + "):\n" + Visible(input) + "\n" +
         "conversion wrote (" + std::to_string(actual.size()) + " bytes):\n" + Visible(actual) + "\n" +
         "model expects (" + std::to_string(expected.size()) + " bytes):\n" + Visible(expected) + "\n";
}

FuzzCase DecodeFuzzInput(std::string_view data) {
  FuzzCase decoded;
  if (data.empty()) {
    return decoded;
  }
  const std::size_t count =
      std::min<std::size_t>(static_cast<unsigned char>(data[0]) & 0x1FU, data.size() - 1);
  for (std::size_t i = 1; i <= count; ++i) {
    decoded.Sizes.push_back(std::size_t{static_cast<unsigned char>(data[i])} + 1);
  }
  decoded.Listing = data.substr(1 + count);
  return decoded;
}

}  // namespace unclist::harness
