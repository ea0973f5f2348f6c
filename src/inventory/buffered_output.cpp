#include "inventory/buffered_output.h"

#include <cerrno>

#include "command/command.h"

namespace unclist {

void FlushOutput(BufferedOutput& output) noexcept {
  if (output.Error == 0 && !output.Pending.empty() &&
      !WriteAll(output.Descriptor, output.Pending.data(), output.Pending.size())) {
    output.Error = errno;
  }
  output.Pending.clear();
}

}  // namespace unclist
