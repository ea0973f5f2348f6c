// unclist-shares: each share listed by the share client, checked and cleaned, and
// converted by unclist, all into one records file.
#include "command/command.h"
#include "command/stop_signals.h"
#include "shares/arguments.h"
#include "shares/share_jobs.h"

namespace {

// Limits, defaults and file names here repeat what the code holds elsewhere, and nothing ties the
// two together: the default command is in FindPrograms, 0 to 10 retries is MaxRetries, the week is
// MostSeconds in ParseDuration, and the endings .client, .err, .outcome and .csv come from
// KeptListingName and the functions beside it. A change to one of them needs this text changed
// too. Backslashes are doubled for the literal, so the four before SERVER print as two.
constexpr std::string_view Usage =
    "usage: unclist-shares [-j JOBS] [--keep-listings DIR [--resume]] [--shares-from FILE]\n"
    "                      [--summary FILE] [--sqlite DB | --postgres CONNINFO] [--csv DIR]\n"
    "                      [--share-timeout DURATION] [--stall-timeout DURATION]\n"
    "                      [--retries N] RECORDS [SHARE-ROOT...]\n"
    "\n"
    "Lists each share with $LIST_SHARE ROOT (default list-share), checks and cleans the\n"
    "client's output as unclist-clean does, converts it with unclist, and writes the\n"
    "records of every share, in the order given, to RECORDS. Each share ends complete,\n"
    "complete with gaps (directories the client could not list, files unclist passes over)\n"
    "or failed. RECORDS is replaced only when no share failed; otherwise what was gathered\n"
    "goes to RECORDS.failed and RECORDS stays as it was.\n"
    "\n"
    "  -j JOBS              list at most JOBS shares at once (default 1)\n"
    "  --keep-listings DIR  keep each client's output in DIR, as SERVER,SHARE.client, its\n"
    "                       standard error as SERVER,SHARE.err and the share's outcome as\n"
    "                       SERVER,SHARE.outcome\n"
    "  --resume             convert each share whose listing is kept whole in DIR (its\n"
    "                       outcome complete, and the listing checked again says so); list\n"
    "                       only the others\n"
    "  --shares-from FILE   list the share roots in FILE too, one a line (- for standard\n"
    "                       input; blank lines and lines that begin with # passed over)\n"
    "  --summary FILE       write a CSV row per share to FILE (root, outcome, files, bytes,\n"
    "                       gaps, lines flagged, client status, tries, seconds, reason),\n"
    "                       also when a share failed or the run was stopped\n"
    "  --sqlite DB          file each share that ends complete (gaps or not) into the\n"
    "                       sqlite database DB, as unclist-inventory --sqlite DB does; a\n"
    "                       failed share keeps the rows it had\n"
    "  --postgres CONNINFO  the same into the PostgreSQL database of libpq's connection\n"
    "                       string CONNINFO, as unclist-inventory --postgres does\n"
    "  --csv DIR            write the inventory of each such share to DIR, as\n"
    "                       unclist-inventory --csv gives it, as SERVER,SHARE.csv\n"
    "  --share-timeout DURATION  fail a share whose listing takes longer, its client's\n"
    "                       process group ended; the others go on\n"
    "  --stall-timeout DURATION  the same for a client that prints nothing for that long\n"
    "  --retries N          list a failed share again, up to N times (0 to 10), after\n"
    "                       1 s, 2 s, 4 s... (at most 30 s)\n"
    "  --help               show this help and exit\n"
    "  --version            show the version and exit\n"
    "\n"
    "SHARE-ROOT is \\\\SERVER\\SHARE, such as '\\\\srv\\data' (in single quotes for the shell).\n"
    "Two roots that differ only in the case of letters are one share, given twice.\n"
    "DURATION is whole seconds, alone or followed by s, m or h: 90, 90s, 5m, 2h (at most\n"
    "a week).\n"
    "Exit status: 0 RECORDS written, every share complete; 1 RECORDS written, a share\n"
    "complete with gaps (each gap named); 2 usage, or nothing could be written, or a\n"
    "share's inventory not filed (RECORDS written all the same); 3 a share failed\n"
    "(RECORDS as it was, RECORDS.failed written); 128+N ended by signal N.\n";

}  // namespace

// StartCommand matches argv against SharesOptions, the table ParseSharesArguments then reads by
// option name; an option has to be in that table and have a branch in TakeOptions to take effect.
// The using directive stands inside main, so the names of unclist do not spread over the rest of
// the file.
int main(int argc, char** argv) {
  using namespace unclist;
  // It writes nothing on standard output: a closed one is no fault of its own.
  const CommandLine line = StartCommand(
      {"unclist-shares", Usage, NoStandardStreams, StopMode::Immediate, SharesOptions}, argc, argv);
  // The inner call finishes before RunShares begins, so a bad option, root or missing program ends
  // the command before a share is listed. Those faults exit from inside ParseSharesArguments with
  // status 2 and do not come back here. What RunShares returns becomes the exit status, so its
  // values have to agree with the list that closes the usage text.
  return RunShares(ParseSharesArguments(line));
}
