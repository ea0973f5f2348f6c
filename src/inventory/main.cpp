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
#include <string>
#include <string_view>
#include <vector>

#include "command/command.h"
#include "command/decimal.h"
#include "command/stop_signals.h"
#include "grammar/share_root.h"
#include "inventory/inventory_format.h"
#include "inventory/inventory_run.h"
#include "inventory/ncdu_from_database.h"

namespace {

using namespace unclist;

// The option names and numbers are spelled out again in this text, apart from the constants and
// format tables the code compares with, and nothing checks one against the other: a renamed option
// or a new default has to be changed in both. Backslashes are doubled for C++, so \\\\SERVER here
// prints as \\SERVER.
constexpr std::string_view Usage =
    "usage: unclist-inventory [--csv [--excel] | --ncdu | --sqlite DB [--commit-flagged]\n"
    "                         [--busy-timeout MS] | --postgres CONNINFO [--commit-flagged]]\n"
    "                         [--tz ZONE] [SHARE-ROOT] < client-output\n"
    "       unclist-inventory --ncdu --from DB [--tz ZONE] [ROOT-PREFIX]\n"
    "Reads what a share client printed for a recursive listing of a share, checks it as\n"
    "unclist-clean does, and writes an inventory of its files, directories and the\n"
    "directories the client could not list.\n"
    "SHARE-ROOT is the share's UNC root, \\\\SERVER\\SHARE, such as '\\\\srv\\data' (in single\n"
    "quotes for the shell); without it, the input must begin with a share header line.\n"
    "\n"
    "  --csv        CSV on standard output (the default): path, kind, size_bytes,\n"
    "               modified, attributes, error, fault, share, parent, extension,\n"
    "               modified_utc\n"
    "  --excel      with --csv: a UTF-8 byte-order mark first and CR LF line ends, as\n"
    "               spreadsheets read a CSV\n"
    "  --ncdu       an ncdu JSON export of the share on standard output (ncdu -f FILE)\n"
    "  --sqlite DB  the share's rows in the table entries of the sqlite database DB (WAL\n"
    "               mode), its directories' totals in the table directories and the load\n"
    "               in the table listings, replacing the rows it had there, in one short\n"
    "               transaction at the end, only from a complete listing with no line\n"
    "               flagged; else they stay as they were\n"
    "  --postgres CONNINFO  the same in the PostgreSQL database that libpq's connection\n"
    "               string CONNINFO names (key=value words, a postgresql:// URI or a\n"
    "               database's name; PGHOST, PGSERVICE and ~/.pgpass as psql reads them)\n"
    "  --commit-flagged  with --sqlite or --postgres: a complete listing with flagged\n"
    "               lines too\n"
    "  --busy-timeout MS  with --sqlite: wait up to MS milliseconds for another load's\n"
    "               commit (default 60000)\n"
    "  --from DB    with --ncdu: the export made from the table entries of DB, not from\n"
    "               standard input: of the share or server ROOT-PREFIX names (\\\\SERVER\\SHARE\n"
    "               or \\\\SERVER, letters of any case), or of every share in it\n"
    "  --tz ZONE    the zone the listed times were printed in, a name of the time zone\n"
    "               database (Europe/Berlin); the default is the local zone (TZ, else\n"
    "               /etc/localtime), as the client prints times in the zone of the\n"
    "               machine it runs on. In the hour a change back from summer time\n"
    "               shows twice, a time is its earlier instant\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Exit status: 0 done, the listing complete and clean; 1 done, but the listing was cut\n"
    "short, has gaps or lines not in its layout (named on standard error; --sqlite and\n"
    "--postgres then keep the share's rows as they were, gaps aside); 2 usage, a refused\n"
    "root or input, a failed read or write, or a database that failed or went away.\n";

// A modifier needs its name both in Options and in TakeModifier. Listed only in Options, it would
// be accepted, then passed to TakeFormat and taken for the default format.
constexpr std::string_view CommitFlagged = "--commit-flagged";
constexpr std::string_view BusyTimeout = "--busy-timeout";
// The bound also keeps the cast to int in TakeBusyTimeout in range: 86400000 is well below
// 2147483647. The refusal there repeats the number as text.
constexpr std::uint64_t LongestBusyTimeout = 86400000;  // a day
constexpr std::string_view Excel = "--excel";
constexpr std::string_view TimeZone = "--tz";
constexpr std::string_view From = "--from";

// The views copy nothing, so the command line's text must outlive this; main keeps both to its
// end.
struct Arguments {
  // Null means that no format option was seen. ParseArguments fills it in before returning, so
  // main dereferences it unchecked.
  const InventoryFormat* Format = nullptr;
  FormatArguments Given;
  std::string_view Root;
  std::string_view Zone;      // --tz; "" for the local zone
  std::string_view Database;  // --from
  bool FromDatabase = false;
};

// The options: every format's, and --commit-flagged.
std::vector<OptionDefinition> Options() {
  std::vector<OptionDefinition> options;
  for (const InventoryFormat* format : InventoryFormats()) {
    // A format takes a value exactly when it names one in FileName: --ncdu has an empty FileName
    // and so takes none.
    options.push_back({format->Option, format->FileName.empty() ? OptionValue::None : OptionValue::Required});
  }
  options.push_back({CommitFlagged});
  options.push_back({BusyTimeout, OptionValue::Required});
  options.push_back({Excel});
  options.push_back({TimeZone, OptionValue::Required});
  options.push_back({From, OptionValue::Required});
  return options;
}

// Finds the format by its option. The fallback to the first is not reached for names that Options
// took from the same list, which must not be empty.
const InventoryFormat& FormatOf(std::string_view option) {
  for (const InventoryFormat* format : InventoryFormats()) {
    if (format->Option == option) {
      return *format;
    }
  }
  return *InventoryFormats().front();
}

// --busy-timeout MS, up to LongestBusyTimeout.
void TakeBusyTimeout(Arguments& arguments, std::string_view value) {
  std::uint64_t milliseconds = 0;
  // Both ends are accepted: 0 and 86400000 pass, 86400001 is refused.
  if (ReadDecimal(value, milliseconds, LongestBusyTimeout) != DecimalRead::Fits) {
    UsageError({"--busy-timeout needs milliseconds, from 0 to 86400000: ", value});
  }
  // A given 0 still counts as given, since ParseArguments tests for >= 0 when it refuses the
  // option without --sqlite.
  arguments.Given.BusyMilliseconds = static_cast<int>(milliseconds);
}

// An option that is not a format's: --commit-flagged, --busy-timeout, --excel, --tz,
// --from. false for a format's.
bool TakeModifier(Arguments& arguments, const OptionFound& option) {
  if (option.Name == BusyTimeout) {
    TakeBusyTimeout(arguments, option.Value);
    return true;
  }
  if (option.Name == CommitFlagged || option.Name == Excel) {
    (option.Name == Excel ? arguments.Given.Excel : arguments.Given.CommitFlagged) = true;
    return true;
  }
  // Format options must leave before the test for an empty value: --csv carries no value and would
  // otherwise be refused as an empty zone.
  if (option.Name != TimeZone && option.Name != From) {
    return false;
  }
  const bool from = option.Name == From;
  // An empty zone has to be refused here, because "" in Zone already stands for the local zone and
  // would pass unnoticed.
  if (option.Value.empty()) {
    UsageError({option.Name, from ? " needs the database's file name" : " needs a zone's name",
                ", not an empty one"});
  }
  (from ? arguments.Database : arguments.Zone) = option.Value;
  // The old value is kept in the test so that --tz after --from does not clear it: with "--from DB
  // --tz ZONE" the second call computes true || false.
  arguments.FromDatabase = arguments.FromDatabase || from;
  return true;
}

// Takes a format option once: a second is refused even when it repeats the first, as in "--csv
// --csv", so File belongs to the one format chosen.
void TakeFormat(Arguments& arguments, const OptionFound& option) {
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

// The operand, a share root; with --from, a share root or a server.
void TakeRoot(Arguments& arguments, const CommandLine& line) {
  if (line.Operands.size() > 1) {
    UsageError({"too many arguments: one format and one share root at most"});
  }
  // No operand leaves Root empty, which ExportDatabase reads as every share in the database.
  if (line.Operands.empty()) {
    return;
  }
  arguments.Root = line.Operands.front();
  if (arguments.FromDatabase && !IsRootPrefix(arguments.Root)) {
    UsageError(
        {"not a share root or a server of the form \\\\SERVER\\SHARE or \\\\SERVER: ", arguments.Root});
  }
  if (!arguments.FromDatabase && !IsShareRoot(arguments.Root)) {
    UsageError({"not a share root of the form \\\\SERVER\\SHARE: ", arguments.Root});
  }
}

// Combinations are checked only after the loop, so the order of options does not matter: "--excel
// --csv" and "--csv --excel" end alike.
Arguments ParseArguments(const CommandLine& line) {
  Arguments arguments;
  for (const OptionFound& option : line.Options) {
    if (!TakeModifier(arguments, option)) {
      TakeFormat(arguments, option);
    }
  }
  // The default is set before the checks below, which read the format; --from without --ncdu is
  // thus judged against the default format.
  if (arguments.Format == nullptr) {
    arguments.Format = InventoryFormats().front();
  }
  if (arguments.Given.CommitFlagged && !arguments.Format->CommitsFlagged) {
    UsageError({"--commit-flagged goes with --sqlite DB or --postgres CONNINFO"});
  }
  if (arguments.Given.BusyMilliseconds >= 0 && arguments.Format->Option != "--sqlite") {
    UsageError({"--busy-timeout goes with --sqlite DB"});
  }
  if (arguments.Given.Excel && arguments.Format->Option != "--csv") {
    UsageError({"--excel goes with --csv"});
  }
  if (arguments.FromDatabase && arguments.Format->Option != "--ncdu") {
    UsageError({"--from DB goes with --ncdu"});
  }
  // Which form of root is allowed depends on FromDatabase, so this must follow the loop over the
  // options.
  TakeRoot(arguments, line);
  return arguments;
}

// After a stop signal, a failure or a refusal: what the run wrote undone, then the end.
[[noreturn]] void Abandon(InventoryRun& run) {
  // Calls through run.Format, so main may come here only once that is set. The signal is read
  // afterwards, so one that arrives during the undoing still decides how the process ends.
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
  // The streams and stop mode passed here are provisional: the real ones depend on the format,
  // known only once ParseArguments has run, and are set just below.
  const CommandLine line =
      StartCommand({"unclist-inventory", Usage, NoStandardStreams, StopMode::Immediate, options}, argc, argv);
  const Arguments arguments = ParseArguments(line);
  const InventoryFormat& format = *arguments.Format;
  // A database's transaction is rolled back before a stop signal ends the command.
  InstallStopHandlers(format.Stop);
  // An export from a database reads no standard input.
  RefuseClosedStreams((arguments.FromDatabase ? NoStandardStreams : ReadsStandardInput) |
                      (format.WritesStandardOutput ? WritesStandardOutput : NoStandardStreams));

  // Static, so ending through _exit in Abandon does not run its destructor.
  static InventoryRun run;
  std::string failure;
  if (!OpenZone(run.Clock, arguments.Zone, failure)) {
    UsageError({"--tz: ", failure});
  }
  // Taken from the opened clock rather than from the argument, which is empty for the local zone.
  run.Zone = run.Clock.Name;
  // This path uses only the run's clock. No format is started and run.Format stays unset, so
  // Abandon must not be called from it.
  if (arguments.FromDatabase) {
    return ExportDatabase(arguments.Database, arguments.Root, run.Clock);
  }
  // Set before Start, because a failed Start goes to Abandon, which calls through it.
  run.Format = &format;
  if (!format.Start(run, arguments.Given)) {
    Abandon(run);
  }
  StartRun(run, format, arguments.Root);
  const bool read = ReadInput(run);
  // Any of these means the input was not taken whole, so FinishInput and Finish are skipped and
  // the format undoes its work.
  if (StopSignal() != 0 || !read || run.Failed || run.Check.Refused) {
    Abandon(run);
  }
  // This step can fail or be interrupted too, hence the second test before anything is finished.
  FinishInput(run);
  if (StopSignal() != 0 || run.Failed) {
    Abandon(run);
  }
  // Finish runs first, as the argument, and its own status is passed on: --ncdu, for one, returns
  // ExitDataFault when entries were left out of the export.
  return RunStatus(run, format.Finish(run));
}
