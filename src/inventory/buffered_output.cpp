/*
 * Empties the block through WriteAll and hands longer texts straight to it; once Error is set,
 * bytes are dropped instead.
 */
#include "inventory/buffered_output.h"

#include <cerrno>

#include "command/command.h"

namespace unclist {

void FlushOutput(BufferedOutput& output) noexcept {
  if (output.Error == 0 && output.Used != 0 && !WriteAll(output.Descriptor, output.Bytes, output.Used)) {
    output.Error = errno;
  }
  // Reset after a failure too, so that Append still finds room.
  output.Used = 0;
}

void AppendLong(BufferedOutput& output, std::string_view bytes) noexcept {
  // Held bytes go out first, which keeps the output in order.
  FlushOutput(output);
  if (bytes.size() <= BufferedOutput::Block) {
    std::memcpy(output.Bytes, bytes.data(), bytes.size());
    output.Used = bytes.size();
    return;
  }
  if (output.Error == 0 && !WriteAll(output.Descriptor, bytes.data(), bytes.size())) {
    output.Error = errno;
  }
}

}  // namespace unclist
