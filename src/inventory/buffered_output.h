// Buffered output: what the inventory writes on a descriptor, gathered in blocks of
// 64 KiB and written by WriteAll, with the first failure kept (its errno) until the
// caller checks it. Once a write failed, nothing more is written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace unclist {

struct BufferedOutput {
  static constexpr std::size_t Block = 64 * 1024;
  int Descriptor = 1;
  std::string Pending;  // not yet written; Pending.size() < Block after every Append
  int Error = 0;        // errno of the first failed write, 0 while none failed
};

// Writes what is pending.
void FlushOutput(BufferedOutput& output) noexcept;

inline void Append(BufferedOutput& output, std::string_view bytes) {
  output.Pending.append(bytes);
  if (output.Pending.size() >= BufferedOutput::Block) {
    FlushOutput(output);
  }
}

inline void Append(BufferedOutput& output, char c) {
  output.Pending.push_back(c);
  if (output.Pending.size() >= BufferedOutput::Block) {
    FlushOutput(output);
  }
}

}  // namespace unclist
