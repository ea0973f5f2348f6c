// unclist-shares: each share listed by the share client, checked and cleaned, and
// converted by unclist, all into one records file.
#include <fcntl.h>
#include <unistd.h>

#include "command/command.h"
#include "command/stop_signals.h"
#include "shares/arguments.h"
#include "shares/share_jobs.h"

namespace {

constexpr std::string_view Usage =
    "usage: unclist-shares [-j JOBS] [--keep-listings DIR] RECORDS SHARE-ROOT...\n"
    "\n"
    "Lists each share with $LIST_SHARE ROOT (default list-share), checks and cleans the\n"
    "client's output as unclist-clean does, converts it with unclist, and writes the\n"
    "records of every share, in the order given, to RECORDS. RECORDS is replaced only when\n"
    "every share was listed and converted without a fault; otherwise what was gathered\n"
    "goes to RECORDS.failed and RECORDS stays as it was.\n"
    "\n"
    "  -j JOBS               list at most JOBS shares at once (default 1)\n"
    "  --keep-listings DIR   keep each client's output in DIR, as SERVER,SHARE.client\n"
    "  --help, --version\n"
    "\n"
    "SHARE-ROOT is \\\\SERVER\\SHARE, such as '\\\\srv\\data' (in single quotes for the shell).\n"
    "Exit status: 0 RECORDS written; 1 a share failed or was flagged (RECORDS.failed\n"
    "written); 2 usage, or nothing could be written; 128+N ended by signal N.\n";

// Descriptors 0 to 2 open, so that no pipe or file of the run takes one of their numbers.
void OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0) {
      const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (opened != fd && opened >= 0) {
        ::close(opened);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  unclist::SetCommandName("unclist-shares");
  OpenStandardDescriptors();
  unclist::HandleStandardOptions(argc, argv, Usage);
  const unclist::SharesArguments arguments = unclist::ParseSharesArguments(argc, argv);
  unclist::InstallStopHandlers(unclist::StopMode::Immediate);
  return unclist::RunShares(arguments);
}
