// unclist-inventory: a share client's output in, an inventory of its entries out: CSV on
// standard output (the default), an ncdu export on standard output, or the rows of an
// sqlite database.
//
// The input is read and turned into rows by the run (inventory_run.h), which hands them
// to the format the command line picked (inventory_format.h); this file is the start-up:
// the arguments, the run's steps in their order, and its status.
#include <unistd.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "command/command.h"
#include "command/decimal.h"
#include "command/stop_signals.h"
#include "grammar/share_root.h"
#include "inventory/inventory_format.h"
#include "inventory/inventory_run.h"

namespace {

using namespace unclist;

constexpr std::string_view Usage =
    "usage: unclist-inventory [--csv | --ncdu | --sqlite DB [--commit-flagged] [--busy-timeout MS]]\n"
    "                         [SHARE-ROOT]\n"
    "                         < client-output\n"
    "Reads what a share client printed for a recursive listing of a share, checks it as\n"
    "unclist-clean does, and writes an inventory of its files, directories and the\n"
    "directories the client could not list.\n"
    "SHARE-ROOT is the share's UNC root, \\\\SERVER\\SHARE, such as '\\\\srv\\data' (in single\n"
    "quotes for the shell); without it, the input must begin with a share header line.\n"
    "\n"
    "  --csv        CSV on standard output (the default): path, kind, size_bytes,\n"
    "               modified, attributes, error, fault\n"
    "  --ncdu       an ncdu JSON export of the share on standard output (ncdu -f FILE)\n"
    "  --sqlite DB  the share's rows in the table entries of the sqlite database DB (WAL\n"
    "               mode), its directories' totals in the table directories and the load\n"
    "               in the table listings, replacing the rows it had there, in one short\n"
    "               transaction at the end, only from a complete listing with no line\n"
    "               flagged; else they stay as they were\n"
    "  --commit-flagged  with --sqlite: a complete listing with flagged lines too\n"
    "  --busy-timeout MS  with --sqlite: wait up to MS milliseconds for another load's\n"
    "               commit (default 60000)\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Exit status: 0 done, the listing complete and clean; 1 done, but the listing was cut\n"
    "short, has gaps or lines not in its layout (named on standard error; --sqlite then\n"
    "keeps the share's rows as they were, gaps aside); 2 usage, a refused root or input,\n"
    "or a failed read or write.\n";

constexpr std::string_view CommitFlagged = "--commit-flagged";
constexpr std::string_view BusyTimeout = "--busy-timeout";
constexpr std::uint64_t LongestBusyTimeout = 86400000;  // a day

struct Arguments {
  const InventoryFormat* Format = nullptr;
  FormatArguments Given;
  std::string_view Root;
};

// The options: every format's, and --commit-flagged.
std::vector<OptionDefinition> Options() {
  std::vector<OptionDefinition> options;
  for (const InventoryFormat* format : InventoryFormats()) {
    options.push_back({format->Option, format->FileName.empty() ? OptionValue::None : OptionValue::Required});
  }
  options.push_back({CommitFlagged});
  options.push_back({BusyTimeout, OptionValue::Required});
  return options;
}

const InventoryFormat& FormatOf(std::string_view option) {
  for (const InventoryFormat* format : InventoryFormats()) {
    if (format->Option == option) {
      return *format;
    }
  }
  return *InventoryFormats().front();
}

Arguments ParseArguments(const CommandLine& line) {
  Arguments arguments;
  for (const OptionFound& option : line.Options) {
    if (option.Name == CommitFlagged) {
      arguments.Given.CommitFlagged = true;
      continue;
    }
    if (option.Name == BusyTimeout) {
      std::uint64_t milliseconds = 0;
      if (ReadDecimal(option.Value, milliseconds, LongestBusyTimeout) != DecimalRead::Fits) {
        UsageError({"--busy-timeout needs milliseconds, from 0 to 86400000: ", option.Value});
      }
      arguments.Given.BusyMilliseconds = static_cast<int>(milliseconds);
      continue;
    }
    const InventoryFormat& format = FormatOf(option.Name);
    if (arguments.Format != nullptr) {
      UsageError({"one format at most: ", arguments.Format->Option, " and ", format.Option});
    }
    arguments.Format = &format;
    if (!format.FileName.empty() && option.Value.empty()) {
      UsageError({format.Option, " needs ", format.FileName, ", not an empty one"});
    }
    arguments.Given.File = option.Value;
  }
  if (arguments.Format == nullptr) {
    arguments.Format = InventoryFormats().front();
  }
  if (arguments.Given.CommitFlagged && !arguments.Format->CommitsFlagged) {
    UsageError({"--commit-flagged goes with --sqlite DB"});
  }
  if (arguments.Given.BusyMilliseconds >= 0 && !arguments.Format->CommitsFlagged) {
    UsageError({"--busy-timeout goes with --sqlite DB"});
  }
  if (line.Operands.size() > 1) {
    UsageError({"too many arguments: one format and one share root at most"});
  }
  if (!line.Operands.empty()) {
    arguments.Root = line.Operands.front();
    if (!IsShareRoot(arguments.Root)) {
      UsageError({"not a share root of the form \\\\SERVER\\SHARE: ", arguments.Root});
    }
  }
  return arguments;
}

// After a stop signal, a failure or a refusal: what the run wrote undone, then the end.
[[noreturn]] void Abandon(InventoryRun& run) {
  run.Format->Abandon(run);
  const int signal = StopSignal();
  if (signal != 0) {
    EndBySignal(signal);
  }
  ::_exit(ExitFailure);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<OptionDefinition> options = Options();
  const CommandLine line = StartCommand(
      {"unclist-inventory", Usage, ReadsStandardInput, StopMode::Immediate, options}, argc, argv);
  const Arguments arguments = ParseArguments(line);
  const InventoryFormat& format = *arguments.Format;
  // A database's transaction is rolled back before a stop signal ends the command.
  InstallStopHandlers(format.Stop);
  RefuseClosedStreams(format.WritesStandardOutput ? WritesStandardOutput : NoStandardStreams);

  static InventoryRun run;
  run.Format = &format;
  if (!format.Start(run, arguments.Given)) {
    Abandon(run);
  }
  StartRun(run, format, arguments.Root);
  const bool read = ReadInput(run);
  if (StopSignal() != 0 || !read || run.Failed || run.Check.Refused) {
    Abandon(run);
  }
  FinishInput(run);
  if (StopSignal() != 0 || run.Failed) {
    Abandon(run);
  }
  return RunStatus(run, format.Finish(run));
}
