// unclist-clean: a share client's output in, a listing for unclist out.
//
// The share root first, when given; then every line of the client's output but its summary
// and error lines, each ended by LF, as the front end (frontend/) splits, checks and keeps
// them. Reads and writes go through buffers of their own: this command is not bound by
// unclist's block contract.
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "command/command.h"
#include "frontend/input_reader.h"
#include "frontend/listing_check.h"

namespace {

using namespace unclist;

constexpr std::string_view Usage =
    "usage: unclist-clean [SHARE-ROOT] < client-output > listing\n"
    "Reads what a share client printed for a recursive listing of one share and writes a\n"
    "listing for unclist: SHARE-ROOT first, as the share header line, then every line but\n"
    "the client's summary and error lines, each ended by LF.\n"
    "SHARE-ROOT is the share's UNC root, \\\\SERVER\\SHARE, such as '\\\\srv\\data' (in single\n"
    "quotes for the shell); without it, the input must begin with a share header line.\n"
    "Lines not in a listing's layout pass unchanged and are named on standard error.\n"
    "Another share's header is named, and its lines pass as they are. A listing that began\n"
    "again (the share header again, or the \".\" entry twice in a directory) is named, and\n"
    "the lines from there on are left out, so that no file is listed twice.\n"
    "Exit status: 0 a complete listing, ended by the client's summary line, every line in\n"
    "the layout; 1 done, but the listing is cut short or empty, has gaps (directories the\n"
    "client could not list, files unclist passes over), lines not in the layout, header\n"
    "faults or NUL bytes, each named; 2 a bad argument, raw client output without\n"
    "SHARE-ROOT, or a failed read or write.\n";

constexpr std::size_t BufferSize = std::size_t{64} * 1024;

// Standard output through a buffer; a failed write ends the command with status 2.
struct Output {
  char Bytes[BufferSize];
  std::size_t Used = 0;
};

[[noreturn]] void WriteFailed() {
  Message({"cannot write standard output: ", std::strerror(errno)});
  ::_exit(ExitFailure);
}

void Flush(Output& output) {
  if (output.Used != 0 && !WriteAll(STDOUT_FILENO, output.Bytes, output.Used)) {
    WriteFailed();
  }
  output.Used = 0;
}

// line, then LF.
void WriteLine(Output& output, std::string_view line) {
  if (line.size() + 1 > BufferSize - output.Used) {
    Flush(output);
    if (line.size() + 1 > BufferSize) {
      // Longer than the buffer: written from where it lies, its LF buffered.
      if (!WriteAll(STDOUT_FILENO, line.data(), line.size())) {
        WriteFailed();
      }
      output.Bytes[output.Used++] = '\n';
      return;
    }
  }
  if (!line.empty()) {
    std::memcpy(output.Bytes + output.Used, line.data(), line.size());
    output.Used += line.size();
  }
  output.Bytes[output.Used++] = '\n';
}

Output TheOutput;
char TheInput[BufferSize];

}  // namespace

int main(int argc, char** argv) {
  SetCommandName("unclist-clean");
  (void)KeepStandardDescriptors();  // before anything is opened: a closed one is said below
  HandleStandardOptions(argc, argv, Usage);
  if (argc > 2) {
    UsageError({"too many arguments: one share root at most"});
  }
  std::string_view root;
  if (argc == 2) {
    root = argv[1];
    if (!IsShareRoot(root)) {
      UsageError({"not a share root of the form \\\\SERVER\\SHARE: ", root});
    }
  }
  if (!IsOpenDescriptor(STDIN_FILENO)) {
    Message({"cannot read standard input: it is closed"});
    return ExitFailure;
  }
  if (!IsOpenDescriptor(STDOUT_FILENO)) {
    Message({"cannot write standard output: it is closed"});
    return ExitFailure;
  }

  ListingCleaner cleaner = StartClean(root);
  const auto sink = [](std::string_view line) { WriteLine(TheOutput, line); };
  if (!root.empty()) {
    WriteLine(TheOutput, RootLine(cleaner));
  }
  const ReadEnd end = ReadToEnd(
      STDIN_FILENO, TheInput, sizeof TheInput,
      [&](std::string_view bytes) { CleanBytes(cleaner, bytes, sink); },
      [&] { return !cleaner.Check.Refused; });
  if (end == ReadEnd::Failed) {
    Message({"cannot read standard input: ", std::strerror(errno)});
    return ExitFailure;
  }
  if (end == ReadEnd::Stopped) {
    return ExitFailure;
  }
  FinishClean(cleaner, sink);
  if (cleaner.Check.Refused) {
    return ExitFailure;
  }
  Flush(TheOutput);
  return ListingSound(cleaner.Check) ? ExitDone : ExitDataFault;
}
