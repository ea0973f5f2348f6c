/*
 * Sends held bytes out in order through WriteAll until a first failure, whose errno stays in Error
 * and turns later writes into no-ops.
 */
#include "command/output_buffer.h"

#include <cerrno>

#include "command/command.h"

namespace unclist {
namespace {

void WriteOut(OutputBuffer& output, const char* data, std::size_t size) noexcept {
  if (output.Error == 0 && size != 0 && !WriteAll(output.Descriptor, data, size)) {
    output.Error = errno;
  }
}

}  // namespace

void FlushBuffer(OutputBuffer& output) noexcept {
  WriteOut(output, output.Bytes, output.Used);
  // Reset even when the write failed, so Put still finds room and later bytes are dropped.
  output.Used = 0;
}

void PutLong(OutputBuffer& output, std::string_view bytes) noexcept {
  FlushBuffer(output);
  // With the block now empty, 65536 bytes still fit and are held; 65537 go straight out uncopied.
  if (bytes.size() <= OutputBuffer::Block) {
    std::memcpy(output.Bytes, bytes.data(), bytes.size());
    output.Used = bytes.size();
    return;
  }
  WriteOut(output, bytes.data(), bytes.size());
}

bool FinishOutput(OutputBuffer& output) noexcept {
  FlushBuffer(output);
  if (output.Error != 0 && output.Descriptor == STDOUT_FILENO) {
    StandardOutputFailed(output.Error);
  }
  return output.Error == 0;
}

}  // namespace unclist
