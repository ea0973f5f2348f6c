/*
 * Holds output back in a temporary file until it may be shown. The OutputBuffer writes to the
 * descriptor that OpenDifferences returns, and WriteDifferences later rewinds and copies that same
 * file. FlushDifferences has to run in between, or lines still in the buffer would be missing from
 * the copy.
 */
#include "compare/differences.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command/command.h"
#include "command/stop_signals.h"
#include "compare/sort_child.h"

namespace unclist {
namespace {

// The bytes copied to standard output at a time.
constexpr std::size_t CopyBlock = std::size_t{1} << 20;

}  // namespace

int OpenDifferences() {
  const std::string directory = TemporaryDirectory();
  int descriptor = ::open(directory.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
  // These errors are taken to mean that O_TMPFILE is not supported here, so a named file is tried;
  // others, such as EACCES, go straight to the message.
  if (descriptor < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    std::string name = directory + "/.unclist-compare.XXXXXX";
    // A stop between making the file and unlinking it would leave the name behind. The open
    // descriptor keeps the file usable once the name is gone.
    const StopSignalsBlocked blocked;
    descriptor = ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor >= 0) {
      ::unlink(name.c_str());
    }
  }
  if (descriptor < 0) {
    const int error = errno;
    if (error == ENOSPC || error == EDQUOT) {
      TemporaryDirectoryFull(std::strerror(error));
    }
    Fatal({"cannot make a temporary file in ", directory, ": ", std::strerror(error)});
  }
  return descriptor;
}

void FlushDifferences(OutputBuffer& out) {
  if (FinishOutput(out)) {
    return;
  }
  if (out.Error == ENOSPC || out.Error == EDQUOT) {
    TemporaryDirectoryFull(std::strerror(out.Error));
  }
  Fatal({"cannot write the differences into ", TemporaryDirectory(), ": ", std::strerror(out.Error)});
}

void WriteDifferences(int descriptor) {
  // Writing left the offset at the end: without this the first read would give 0 and nothing would
  // be copied.
  if (::lseek(descriptor, 0, SEEK_SET) != 0) {
    Fatal({"cannot read the differences back: ", std::strerror(errno)});
  }
  std::vector<char> block(CopyBlock);
  for (;;) {
    const ssize_t got = ::read(descriptor, block.data(), block.size());
    if (got == 0) {
      return;
    }
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      Fatal({"cannot read the differences back: ", std::strerror(errno)});
    }
    if (!WriteAll(STDOUT_FILENO, block.data(), static_cast<std::size_t>(got))) {
      StandardOutputFailed(errno);
    }
  }
}

}  // namespace unclist
