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

MessageWriter TheMessageWriter = nullptr;

}  // namespace

void SetCommandName(const char* name) noexcept { TheCommandName = name; }

const char* CommandName() noexcept { return TheCommandName; }

bool KeepStandardDescriptors() noexcept {
  bool outputOpen = true;
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
      continue;
    }
    outputOpen = outputOpen && fd != STDOUT_FILENO;
    ClosedAtStart |= 1U << fd;
    // The lowest free number is fd itself, as the ones below it are open.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::close(opened);
    }
  }
  return outputOpen;
}

bool IsOpenDescriptor(int fd) noexcept {
  if (fd >= 0 && fd <= 2 && (ClosedAtStart & (1U << fd)) != 0) {
    return false;  // held by /dev/null since the start
  }
  return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

// Size 0 succeeds without touching fd. If 4 of 10 bytes are taken, the next round offers the
// remaining 6 from data + 4.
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

namespace {

// --help's usage or --version's lines on standard output, then exit 0.
[[noreturn]] void Answer(std::string_view first, std::string_view usage) {
  std::string text;
  if (first == "--help") {
    text = usage;
  } else {
    text.append(TheCommandName).append(" (unclist) ").append(UNCLIST_VERSION).append("\n");
    text.append(UNCLIST_SOURCE_COMMIT "\n");
  }
  RefuseClosedStreams(WritesStandardOutput);
  if (!WriteAll(STDOUT_FILENO, text.data(), text.size())) {
    StandardOutputFailed(errno);
  }
  ::_exit(ExitDone);
}

bool IsStandardOption(std::string_view argument) noexcept {
  return argument == "--help" || argument == "--version";
}

// The definition of options that argument names, and where its value is attached ("-jN",
// "--opt=V"), or nullptr.
const OptionDefinition* FindOption(std::span<const OptionDefinition> options, std::string_view argument,
                                   std::string_view& attached, bool& hasAttached) {
  hasAttached = false;
  for (const OptionDefinition& option : options) {
    const std::string_view name = option.Name;
    if (argument == name) {
      return &option;
    }
    const bool isLong = name.starts_with("--");
    if (!argument.starts_with(name)) {
      continue;
    }
    const std::string_view rest = argument.substr(name.size());
    if (isLong && rest.starts_with("=")) {
      attached = rest.substr(1);
      hasAttached = true;
      return &option;
    }
    if (!isLong && option.Value == OptionValue::Required) {
      attached = rest;
      hasAttached = true;
      return &option;
    }
  }
  return nullptr;
}

}  // namespace

void HandleStandardOptions(int argc, char** argv, std::string_view usage) {
  if (argc >= 2 && IsStandardOption(argv[1])) {
    Answer(argv[1], usage);
  }
}

CommandLine ParseCommandLine(int argc, char** argv, std::string_view usage,
                             std::span<const OptionDefinition> options) {
  CommandLine line;
  bool optionsEnded = false;
  for (int index = 1; index < argc; ++index) {
    const std::string_view argument = argv[index];
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      line.Operands.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (IsStandardOption(argument)) {
      Answer(argument, usage);
    }
    std::string_view attached;
    bool hasAttached = false;
    const OptionDefinition* const option = FindOption(options, argument, attached, hasAttached);
    if (option == nullptr) {
      UsageError({"unknown option: ", argument});
    }
    OptionFound found{option->Name, {}};
    if (option->Value == OptionValue::None) {
      if (hasAttached) {
        UsageError({"option ", option->Name, " takes no value"});
      }
    } else if (hasAttached) {
      found.Value = attached;
    } else if (index + 1 < argc) {
      found.Value = argv[++index];
    } else {
      UsageError({"option ", option->Name, " needs a value"});
    }
    line.Options.push_back(found);
  }
  return line;
}

void RefuseClosedStreams(unsigned streams) noexcept {
  if ((streams & ReadsStandardInput) != 0 && !IsOpenDescriptor(STDIN_FILENO)) {
    Fatal({"cannot read standard input: it is closed"});
  }
  if ((streams & WritesStandardOutput) != 0 && !IsOpenDescriptor(STDOUT_FILENO)) {
    Fatal({"cannot write standard output: it is closed"});
  }
}

CommandLine StartCommand(const CommandDefinition& definition, int argc, char** argv) {
  SetCommandName(definition.Name);
  (void)KeepStandardDescriptors();  // before anything is opened: a closed one is refused below
  CommandLine line = ParseCommandLine(argc, argv, definition.Usage, definition.Options);
  RefuseClosedStreams(definition.Streams);
  InstallStopHandlers(definition.Stop);
  return line;
}

void Fatal(std::initializer_list<std::string_view> parts) noexcept {
  Message(parts);
  LeaveNothingBehind();
  ::_exit(ExitFailure);
}

void StandardOutputFailed(int error) noexcept {
  Fatal({"cannot write standard output: ", std::strerror(error)});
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
  const std::string_view message = spilled ? std::string_view(spill) : std::string_view(line, used);
  if (TheMessageWriter != nullptr) {
    TheMessageWriter(message);
  } else {
    (void)WriteAll(STDERR_FILENO, message.data(), message.size());
  }
}

void SetMessageWriter(MessageWriter writer) noexcept { TheMessageWriter = writer; }

void UsageError(std::initializer_list<std::string_view> parts) noexcept {
  Message(parts);
  const std::string_view name = TheCommandName;
  Message({"Try '", name, " --help' for more information."});
  ::_exit(ExitFailure);
}

}  // namespace unclist
