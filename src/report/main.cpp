// unclist-report: where the space goes, as a picture: one self-contained HTML file made
// from an inventory database (the tables entries, directories and listings that
// unclist-inventory --sqlite fills), for every share in it or for those under a server or
// a share.
//
// The database is opened read-only and read through a RowSource (row_source.h), all its
// queries in report_queries; the page is built whole in memory (it is bounded: PageBound)
// and only then written, on standard output or with -o as a file that replaces FILE all
// or nothing. A share whose last load was not complete or flagged lines, or which has
// directories the client could not list, is named on standard error and makes the status
// 1, after the page is written.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "command/command.h"
#include "command/output_file.h"
#include "command/stop_signals.h"
#include "grammar/share_root.h"
#include "report/report_data.h"
#include "report/report_page.h"
#include "report/row_source.h"

namespace unclist {
namespace {

constexpr std::string_view Usage =
    "usage: unclist-report [-o FILE] DB [ROOT-PREFIX]\n"
    "Make one self-contained HTML page of where the space goes from the inventory\n"
    "database DB (unclist-inventory --sqlite DB): a table of every share's totals, a\n"
    "treemap of servers, shares and directories coloured by the age of their data, bytes\n"
    "by year of last modification, file types by volume, the largest directories and\n"
    "files, long paths, empty directories, the directories the client could not list,\n"
    "and the growth of shares loaded more than once. The page loads nothing from\n"
    "anywhere, stays under 4 MiB, and prints on A4 landscape.\n"
    "ROOT-PREFIX, \\\\SERVER or \\\\SERVER\\SHARE (in single quotes for the shell), limits\n"
    "it to that server's shares or to that share, its letters compared as share roots\n"
    "compare (ASCII letters in either case); without it, every share in DB.\n"
    "\n"
    "  unclist-report inventory.db '\\\\fs01' > fs01.html\n"
    "\n"
    "  -o FILE      write the page to FILE, replacing it only once it is whole\n"
    "               (default: standard output)\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Exit status: 0 the page written; 1 the page written, but a share's last load had\n"
    "gaps or flagged lines (each named on standard error); 2 usage, a database that is\n"
    "not an inventory, no share under ROOT-PREFIX, or a failed read or write (nothing\n"
    "written).\n";

constexpr OptionDefinition ReportOptions[] = {{"-o", OptionValue::Required}};

struct Arguments {
  std::string_view Database;
  std::string_view Scope;   // "" every share
  std::string_view Output;  // "" standard output
};

// \\SERVER or \\SERVER\SHARE, a trailing backslash let go.
bool IsRootPrefix(std::string_view prefix) {
  if (prefix.size() > 2 && prefix.back() == '\\') {
    prefix.remove_suffix(1);
  }
  ShareRoot root;
  if (ParseShareRoot(prefix, root)) {
    return root.Rest.empty();
  }
  // A server alone: \\ and a name without a backslash.
  return prefix.size() > 2 && prefix.substr(0, 2) == "\\\\" && prefix.find('\\', 2) == std::string_view::npos;
}

Arguments ParseArguments(const CommandLine& line) {
  Arguments arguments;
  for (const OptionFound& option : line.Options) {
    if (option.Value.empty()) {
      UsageError({"option -o needs a file name"});
    }
    arguments.Output = option.Value;
  }
  if (line.Operands.empty()) {
    UsageError({"no database: give the inventory database DB"});
  }
  if (line.Operands.size() > 2) {
    UsageError({"one database and one ROOT-PREFIX at most"});
  }
  arguments.Database = line.Operands[0];
  if (line.Operands.size() == 2) {
    arguments.Scope = line.Operands[1];
    if (!IsRootPrefix(arguments.Scope)) {
      UsageError({"not a ROOT-PREFIX (\\\\SERVER or \\\\SERVER\\SHARE): ", arguments.Scope});
    }
    if (arguments.Scope.back() == '\\') {
      arguments.Scope.remove_suffix(1);
    }
  }
  return arguments;
}

void CheckInventory(const ReportReader& reader, std::string_view database) {
  std::string why;
  switch (ExamineInventory(reader, why)) {
    case InventoryKind::Inventory: return;
    case InventoryKind::EarlierLayout:
      Fatal({database,
             " is an inventory of the earlier layout, without the tables directories and listings: "
             "load its shares again with this unclist-inventory --sqlite"});
    case InventoryKind::NotInventory: Fatal({database, " is not an inventory: ", why});
  }
}

// Names each share whose data is not whole; true when there is one.
bool NameGaps(const ReportData& data) {
  bool gaps = false;
  for (const ShareTotal& share : data.Shares) {
    std::string what;
    if (!share.Loaded) {
      what =
          "no load of it is recorded in the table listings (filed before loads were kept): "
          "whether its listing was complete is not known";
    } else {
      if (!share.Complete) {
        what = "its last load was not complete";
      }
      if (share.Flagged > 0) {
        what.append(what.empty() ? "" : "; ")
            .append(std::to_string(share.Flagged))
            .append(" flagged line(s)");
      }
      if (share.Unlisted > 0) {
        what.append(what.empty() ? "" : "; ")
            .append(std::to_string(share.Unlisted))
            .append(" directory(ies) the client could not list");
      }
    }
    if (!what.empty()) {
      Message({share.Share, ": ", what});
      gaps = true;
    }
  }
  return gaps;
}

// Refuses an -o FILE that is the database itself (by its name, or through a link), which
// the page would replace.
void RefuseDatabaseAsOutput(const Arguments& arguments) {
  if (arguments.Output.empty()) {
    return;
  }
  struct stat database {};
  struct stat output {};
  const std::string databasePath(arguments.Database);
  const std::string outputPath(arguments.Output);
  if (::stat(databasePath.c_str(), &database) == 0 && ::stat(outputPath.c_str(), &output) == 0 &&
      database.st_dev == output.st_dev && database.st_ino == output.st_ino) {
    Fatal({"cannot write ", arguments.Output, ": it is the database ", arguments.Database});
  }
}

void WriteFile(std::string_view target, const std::string& page) {
  const std::string refusal = ExamineOutputTarget(target).Refusal;
  if (!refusal.empty()) {
    Fatal({"cannot write ", target, ": ", refusal});
  }
  OutputLock lock;
  if (!LockOutputFile(lock, target)) {
    Fatal({"cannot write ", target, ": ",
           errno == EWOULDBLOCK ? std::string("another run is writing it")
                                : OutputFileFailure(OutputFile{}, errno)});
  }
  RemoveStaleTemporaries(target);
  OutputFile file;
  if (!OpenOutputFile(file, target) || !WriteOutputFile(file, page) || !CommitOutputFile(file)) {
    const int error = errno;
    Message({"cannot write ", target, ": ", OutputFileFailure(file, error),
             KeptIn(file, "; the page is kept in ")});
    DiscardOutputFile(file);
    UnlockOutputFile(lock);
    Fatal({"nothing written"});
  }
  UnlockOutputFile(lock);
}

int Run(const CommandLine& line) {
  const Arguments arguments = ParseArguments(line);
  RefuseClosedStreams(arguments.Output.empty() ? WritesStandardOutput : NoStandardStreams);
  RefuseDatabaseAsOutput(arguments);
  ReportReader reader{&SqliteRows(), nullptr};
  std::string failure;
  reader.Connection = reader.Source->Open(arguments.Database, failure);
  if (reader.Connection == nullptr) {
    Fatal({"cannot open ", arguments.Database, ": ", failure});
  }
  CheckInventory(reader, arguments.Database);
  ReportData data;
  if (!ReadReport(reader, arguments.Scope, data)) {
    Fatal({"cannot read ", arguments.Database, ": ", reader.Source->Failure(reader.Connection)});
  }
  reader.Source->Close(reader.Connection);
  if (!arguments.Scope.empty() && data.Shares.empty()) {
    Fatal({"no share of ", arguments.Database, " is under ", arguments.Scope});
  }
  const std::string page = ReportPage(data, arguments.Database);
  if (arguments.Output.empty()) {
    if (!WriteAll(STDOUT_FILENO, page.data(), page.size())) {
      StandardOutputFailed(errno);
    }
  } else {
    WriteFile(arguments.Output, page);
  }
  return NameGaps(data) ? ExitDataFault : ExitDone;
}

}  // namespace
}  // namespace unclist

int main(int argc, char** argv) {
  using namespace unclist;
  return Run(StartCommand({"unclist-report", Usage, NoStandardStreams, StopMode::Immediate, ReportOptions},
                          argc, argv));
}
