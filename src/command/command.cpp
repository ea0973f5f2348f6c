#include "command/command.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#ifndef UNCLIST_VERSION
#error "UNCLIST_VERSION is defined by the build"
#endif
// The commit the build is made from, in the words of --version's second line, which the
// build writes (cmake/SourceCommit.cmake); a build of this file without it says so.
#if __has_include("unclist_source_commit.h")
#include "unclist_source_commit.h"
#else
#define UNCLIST_SOURCE_COMMIT "built from an unknown commit"
#endif

namespace unclist {
namespace {

const char* TheCommandName = "unclist";

// Bit fd set for each of descriptors 0 to 2 that KeepStandardDescriptors found closed.
unsigned ClosedAtStart = 0;

}  // namespace

void SetCommandName(const char* name) noexcept { TheCommandName = name; }

const char* CommandName() noexcept { return TheCommandName; }

bool KeepStandardDescriptors() noexcept {
  bool output_open = true;
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
      continue;
    }
    output_open = output_open && fd != STDOUT_FILENO;
    ClosedAtStart |= 1U << fd;
    // The lowest free number is fd itself, as the ones below it are open.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::close(opened);
    }
  }
  return output_open;
}

bool IsOpenDescriptor(int fd) noexcept {
  if (fd >= 0 && fd <= 2 && (ClosedAtStart & (1U << fd)) != 0) {
    return false;  // held by /dev/null since the start
  }
  return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

bool WriteAll(int fd, const char* data, std::size_t size) noexcept {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written > 0) {
      data += written;
      size -= static_cast<std::size_t>(written);
    } else if (written == 0) {
      errno = EIO;  // a write that takes nothing would be tried forever
      return false;
    } else if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

void HandleStandardOptions(int argc, char** argv, std::string_view usage) {
  if (argc < 2) {
    return;
  }
  const std::string_view first = argv[1];
  std::string text;
  if (first == "--help") {
    text = usage;
  } else if (first == "--version") {
    text.append(TheCommandName).append(" (unclist) ").append(UNCLIST_VERSION).append("\n");
    text.append(UNCLIST_SOURCE_COMMIT "\n");
  } else {
    return;
  }
  if (!IsOpenDescriptor(STDOUT_FILENO)) {
    Message({"cannot write standard output: it is closed"});
    ::_exit(ExitFailure);
  }
  if (!WriteAll(STDOUT_FILENO, text.data(), text.size())) {
    Message({"cannot write standard output: ", std::strerror(errno)});
    ::_exit(ExitFailure);
  }
  ::_exit(ExitDone);
}

void StartCommand(const char* name, int argc, char** argv, std::string_view usage, StopMode mode) {
  SetCommandName(name);
  if (!KeepStandardDescriptors()) {
    Message({"standard output is not open"});
    ::_exit(ExitFailure);
  }
  HandleStandardOptions(argc, argv, usage);
  InstallStopHandlers(mode);
}

void Message(std::initializer_list<std::string_view> parts) noexcept {
  // Assembled on the stack where it fits, so that a message needs no memory.
  char line[4096];
  std::size_t used = 0;
  std::string spill;
  bool spilled = false;
  auto add = [&](std::string_view part) {
    if (part.empty()) {
      return;  // an empty view may hold no pointer at all, which memcpy must not see
    }
    if (!spilled && used + part.size() <= sizeof line) {
      std::memcpy(line + used, part.data(), part.size());
      used += part.size();
      return;
    }
    if (!spilled) {
      spilled = true;
      try {
        spill.assign(line, used);
      } catch (...) {
      }
    }
    try {
      spill.append(part);
    } catch (...) {
    }
  };
  add(TheCommandName);
  add(": ");
  for (const std::string_view part : parts) {
    add(part);
  }
  add("\n");
  if (spilled) {
    (void)WriteAll(STDERR_FILENO, spill.data(), spill.size());
  } else {
    (void)WriteAll(STDERR_FILENO, line, used);
  }
}

void UsageError(std::initializer_list<std::string_view> parts) noexcept {
  Message(parts);
  const std::string_view name = TheCommandName;
  Message({"Try '", name, " --help' for more information."});
  ::_exit(ExitFailure);
}

}  // namespace unclist
