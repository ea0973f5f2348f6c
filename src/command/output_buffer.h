// The commands' buffered writer: what a command writes on a descriptor, gathered in a
// block of 64 KiB and written by WriteAll (command.h).
//
// One failure rule: the first failed write keeps its errno in Error, and nothing more is
// written after it; the command asks OutputFailed where it would stop early (a loop
// over its input), and ends with FinishOutput, which flushes and reports a failure of
// standard output as the kit does (StandardOutputFailed). Bytes longer than a block are
// written from where they lie, after what is held. A reader that went away raises SIGPIPE,
// which ends the command (stop_signals.h).
//
//   static OutputBuffer out;        // STDOUT_FILENO unless Descriptor is set
//   Put(out, line);
//   Put(out, '\n');
//   FinishOutput(out);              // status 2 and the message when a write failed
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string_view>

namespace unclist {

struct OutputBuffer {
  static constexpr std::size_t Block = std::size_t{64} * 1024;
  int Descriptor = STDOUT_FILENO;
  std::size_t Used = 0;  // Bytes[0, Used) are not yet written; Used <= Block
  int Error = 0;         // errno of the first failed write, 0 while none failed
  char Bytes[Block];
};

// Writes what is held (nothing after a failure).
void FlushBuffer(OutputBuffer& output) noexcept;

// Bytes that do not fit in what is left of the block: what is held, then the bytes.
void PutLong(OutputBuffer& output, std::string_view bytes) noexcept;

inline void Put(OutputBuffer& output, std::string_view bytes) noexcept {
  if (bytes.size() > OutputBuffer::Block - output.Used) {
    PutLong(output, bytes);
    return;
  }
  if (!bytes.empty()) {
    std::memcpy(output.Bytes + output.Used, bytes.data(), bytes.size());
    output.Used += bytes.size();
  }
}

inline void Put(OutputBuffer& output, char c) noexcept {
  if (output.Used == OutputBuffer::Block) {
    FlushBuffer(output);
  }
  output.Bytes[output.Used++] = c;
}

inline bool OutputFailed(const OutputBuffer& output) noexcept { return output.Error != 0; }

// Flushes; a failed write of standard output (now or before) ends the command through
// StandardOutputFailed. For another descriptor, false when a write failed (Error says
// why), for the caller to name the file.
bool FinishOutput(OutputBuffer& output) noexcept;

// What is held, for a test.
inline std::string_view Held(const OutputBuffer& output) noexcept { return {output.Bytes, output.Used}; }

}  // namespace unclist
