// unclist-clean: a share client's output in, a listing for unclist out.
//
// The share root first, when given; then every line of the client's output but its summary
// and error lines, each ended by LF, as the front end (frontend/) splits, checks and keeps
// them. Reads go through a buffer of its own and writes through the kit's (OutputBuffer):
// this command is not bound by unclist's block contract.
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "command/command.h"
#include "command/output_buffer.h"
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
    "\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Exit status: 0 a complete listing, ended by the client's summary line, every line in\n"
    "the layout; 1 done, but the listing is cut short or empty, has gaps (directories the\n"
    "client could not list, files unclist passes over), lines not in the layout, header\n"
    "faults or NUL bytes, each named; 2 a bad argument, raw client output without\n"
    "SHARE-ROOT, or a failed read or write.\n";

constexpr std::size_t InputSize = std::size_t{64} * 1024;

// line, then LF.
void WriteLine(OutputBuffer& output, std::string_view line) noexcept {
  Put(output, line);
  Put(output, '\n');
}

OutputBuffer TheOutput;
char TheInput[InputSize];

}  // namespace

int main(int argc, char** argv) {
  const CommandLine line = StartCommand(
      {"unclist-clean", Usage, ReadsStandardInput | WritesStandardOutput, StopMode::Immediate, {}}, argc,
      argv);
  if (line.Operands.size() > 1) {
    UsageError({"too many arguments: one share root at most"});
  }
  std::string_view root;
  if (!line.Operands.empty()) {
    root = line.Operands.front();
    if (!IsShareRoot(root)) {
      UsageError({"not a share root of the form \\\\SERVER\\SHARE: ", root});
    }
  }

  ListingCleaner cleaner = StartClean(root);
  const auto sink = [](std::string_view text) { WriteLine(TheOutput, text); };
  if (!root.empty()) {
    WriteLine(TheOutput, RootLine(cleaner));
  }
  const ReadEnd end = ReadToEnd(
      STDIN_FILENO, TheInput, sizeof TheInput,
      [&](std::string_view bytes) { CleanBytes(cleaner, bytes, sink); },
      [&] { return !cleaner.Check.Refused && !OutputFailed(TheOutput); });
  if (end == ReadEnd::Failed) {
    Fatal({"cannot read standard input: ", std::strerror(errno)});
  }
  if (end == ReadEnd::EndOfInput) {
    FinishClean(cleaner, sink);
  }
  if (OutputFailed(TheOutput) || !cleaner.Check.Refused) {
    (void)FinishOutput(TheOutput);  // a failed write ends the command here
  }
  if (cleaner.Check.Refused) {
    return ExitFailure;
  }
  return ListingSound(cleaner.Check) ? ExitDone : ExitDataFault;
}
