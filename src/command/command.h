// The command kit's front door: what every companion command shares at its edges.
//
// A command's name (for its messages), its start (StartCommand: the name, the standard
// descriptors kept open, the command line parsed with --help and --version, a closed
// standard input or output refused, the stop handlers), its messages on standard error
// (each one line that begins with the command's name, written by one write(2)), and its
// exit statuses: 0 done, 1 done but the data has a fault that a message named, 2 a usage
// error or a failure of the command's own (UsageError, Fatal). Ended by signal N, a command
// dies of that signal (stop_signals.h), which a shell reports as 128+N.
//
// A command's main begins
//
//   constexpr OptionDefinition Options[] = {{"-j", OptionValue::Required}, {"--human"}};
//   const CommandLine line = StartCommand({"unclist-NAME", Usage,
//       ReadsStandardInput | WritesStandardOutput, StopMode::Immediate, Options}, argc, argv);
//
// and reads line.Options (in the order given) and line.Operands. Its Usage begins
// "usage: unclist-NAME ...", then says what the command does, its options and its exit
// statuses. The wordings of the kit are the command's: "unknown option: X", "option X
// needs a value", "cannot read standard input: it is closed", "cannot write standard
// output: it is closed" or "cannot write standard output: REASON" (StandardOutputFailed).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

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
// lines ended by LF. (ParseCommandLine handles them wherever they stand.)
void HandleStandardOptions(int argc, char** argv, std::string_view usage);

// Whether an option takes a value: "-j N" and "-jN", "--opt V" and "--opt=V".
enum class OptionValue { None, Required };

// An option a command takes: its name with its dashes ("-j", "--keep-listings").
struct OptionDefinition {
  std::string_view Name;
  OptionValue Value = OptionValue::None;
};

// An option found on the command line: the name of its OptionDefinition, and its value (empty
// for one that takes none).
struct OptionFound {
  std::string_view Name;
  std::string_view Value;
};

struct CommandLine {
  std::vector<OptionFound> Options;        // in the order given
  std::vector<std::string_view> Operands;  // in the order given
};

// Parses argv[1...]: the options of options wherever they stand before "--", which ends
// them; "-" and every argument that does not begin with "-" are operands. --help and
// --version, wherever they stand before "--", write the usage (or the version) on
// standard output and exit 0. An argument that begins with "-" and is no option is
// UsageError "unknown option: X"; an option without its value, UsageError "option X
// needs a value"; a value given to an option that takes none, UsageError "option X takes
// no value".
CommandLine ParseCommandLine(int argc, char** argv, std::string_view usage,
                             std::span<const OptionDefinition> options);

// What a command reads and writes, for StartCommand's checks.
enum StandardStreams : unsigned {
  NoStandardStreams = 0,
  ReadsStandardInput = 1U << 0U,
  WritesStandardOutput = 1U << 1U,
};

struct CommandDefinition {
  const char* Name = nullptr;  // "unclist-NAME"; must outlive the process (a literal)
  std::string_view Usage;      // the whole of --help, its lines ended by LF
  unsigned Streams = NoStandardStreams;
  StopMode Stop = StopMode::Immediate;
  std::span<const OptionDefinition> Options;
};

// What every command's main does first: SetCommandName, KeepStandardDescriptors,
// ParseCommandLine, RefuseClosedStreams(definition.Streams) and InstallStopHandlers(definition.Stop).
// Usage errors come before a closed stream is refused. A command whose streams or stop
// mode depend on its options (a format that writes a file) passes what holds for every
// run, then calls RefuseClosedStreams or InstallStopHandlers once it knows.
CommandLine StartCommand(const CommandDefinition& definition, int argc, char** argv);

// Ends the command with status 2, saying "cannot read standard input: it is closed" or
// "cannot write standard output: it is closed", when a stream of streams was closed when
// the command started.
void RefuseClosedStreams(unsigned streams) noexcept;

// Message(parts), then everything registered with stop_signals.h removed or stopped
// (LeaveNothingBehind), and exit status 2 by _exit: the end of a failure of the
// command's own. Every command ends so; none calls std::exit.
[[noreturn]] void Fatal(std::initializer_list<std::string_view> parts) noexcept;

// Fatal "cannot write standard output: REASON", REASON the text of error: the one way a
// command reports a failed standard output.
[[noreturn]] void StandardOutputFailed(int error) noexcept;

// Writes "NAME: " and the parts, then LF, to standard error in one write. A failed write
// is not reported (there is nowhere to report it); a reader that went away raises SIGPIPE,
// which ends the command as stop_signals.h says.
void Message(std::initializer_list<std::string_view> parts) noexcept;

// A command that keeps a drawing on standard error below its messages (unclist-shares'
// progress on a terminal) sets a writer: Message then hands it each whole message, "NAME: "
// to LF, instead of writing it, and the writer writes it above the drawing (in one write
// with the drawing's erasing and redrawing). nullptr, the default, has Message write
// itself. The writer must not call Message.
using MessageWriter = void (*)(std::string_view message) noexcept;
void SetMessageWriter(MessageWriter writer) noexcept;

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
