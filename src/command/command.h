// The command kit's front door: what every companion command shares at its edges.
//
// A command's name (for its messages), its --help and --version, its messages on standard
// error (each one line that begins with the command's name, written by one write(2)), and
// its exit statuses: 0 done, 1 done but the data has a fault that a message named, 2 a
// usage error or a failure of the command's own. Ended by signal N, a command dies of that
// signal (stop_signals.h), which a shell reports as 128+N.
#pragma once

#include <initializer_list>
#include <string_view>

#include "command/stop_signals.h"

namespace unclist {

inline constexpr int ExitDone = 0;
inline constexpr int ExitDataFault = 1;
inline constexpr int ExitFailure = 2;

// Names the command for its messages; called first in main. name must outlive the process
// (a string literal).
void SetCommandName(const char* name) noexcept;
const char* CommandName() noexcept;

// Handles --help (usage on standard output, exit 0) and --version when either is the
// first argument; any other argument is left to the command. usage is the whole text, its
// lines ended by LF.
void HandleStandardOptions(int argc, char** argv, std::string_view usage);

// What a command's main does first: SetCommandName(name), KeepStandardDescriptors (a
// closed standard output is said, exit status 2), HandleStandardOptions, and
// InstallStopHandlers(mode).
void StartCommand(const char* name, int argc, char** argv, std::string_view usage, StopMode mode);

// Writes "NAME: " and the parts, then LF, to standard error in one write. A failed write
// is not reported (there is nowhere to report it); a reader that went away raises SIGPIPE,
// which ends the command as stop_signals.h says.
void Message(std::initializer_list<std::string_view> parts) noexcept;

// Message(parts), then "Try 'NAME --help' for more information." and exit status 2.
[[noreturn]] void UsageError(std::initializer_list<std::string_view> parts) noexcept;

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file or
// pipe the command opens later takes its number (and gets the messages, or the output);
// false when standard output was closed, which a command that writes there reports. Every
// command calls it first in main, before it opens anything.
bool KeepStandardDescriptors() noexcept;

// Whether descriptor fd is open: a command refuses a closed standard input or output
// before it reads or writes anything. Descriptors 0 to 2 that KeepStandardDescriptors found
// closed are said to be closed still, though /dev/null holds their numbers.
bool IsOpenDescriptor(int fd) noexcept;

// Writes all of [data, data + size) to descriptor fd, retrying EINTR and continuing after
// a write that took part; false, errno set, on a failure.
bool WriteAll(int fd, const char* data, std::size_t size) noexcept;

}  // namespace unclist
