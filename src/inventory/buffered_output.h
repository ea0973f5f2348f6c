// Buffered output: what the inventory writes on a descriptor, gathered in a block of
// 64 KiB and written by WriteAll, with the first failure kept (its errno) until the
// caller checks it. Once a write failed, nothing more is written.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace unclist {

struct BufferedOutput {
  static constexpr std::size_t Block = std::size_t{64} * 1024;
  int Descriptor = 1;
  std::size_t Used = 0;  // Bytes[0, Used) are not yet written; Used <= Block
  int Error = 0;         // errno of the first failed write, 0 while none failed
  char Bytes[Block];
};

// Writes what is held.
void FlushOutput(BufferedOutput& output) noexcept;

// Writes bytes longer than a block at once, past the block.
void AppendLong(BufferedOutput& output, std::string_view bytes) noexcept;

inline void Append(BufferedOutput& output, std::string_view bytes) noexcept {
  if (bytes.size() > BufferedOutput::Block - output.Used) {
    AppendLong(output, bytes);
    return;
  }
  if (!bytes.empty()) {  // an empty view may hold no pointer, which memcpy must not see
    std::memcpy(output.Bytes + output.Used, bytes.data(), bytes.size());
    output.Used += bytes.size();
  }
}

inline void Append(BufferedOutput& output, char c) noexcept {
  if (output.Used == BufferedOutput::Block) {
    FlushOutput(output);
  }
  output.Bytes[output.Used++] = c;
}

// What is held, for a test.
inline std::string_view Held(const BufferedOutput& output) noexcept { return {output.Bytes, output.Used}; }

}  // namespace unclist
