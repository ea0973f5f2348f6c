// unclist-report: where the space goes, as a picture: one self-contained HTML file made
// from an inventory database (the tables entries, directories and listings that
// unclist-inventory --sqlite or --postgres fills), for every share in it or for those
// under a server or a share.
//
// The database, an sqlite file or PostgreSQL's, is opened read-only and read in one
// snapshot through a RowSource (row_source.h), all its queries in report_queries; the page is built whole in
// memory (it is bounded: PageBound) and only then written, on standard output or with -o as a file that
// replaces FILE all or nothing. A share whose last load was not complete or flagged lines, or which has
// directories the client could not list, is named on standard error and makes the status
// 1, after the page is written.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <span>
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
    "       unclist-report [-o FILE] --postgres CONNINFO [ROOT-PREFIX]\n"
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
    "  unclist-report --postgres 'service=inventory' -o estate.html\n"
    "\n"
    "  -o FILE      write the page to FILE, replacing it only once it is whole\n"
    "               (default: standard output)\n"
    "  --postgres CONNINFO  read the inventory in the PostgreSQL database that libpq's\n"
    "               connection string CONNINFO names (unclist-inventory --postgres\n"
    "               CONNINFO), in place of DB; the same page for the same data\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Exit status: 0 the page written; 1 the page written, but a share's last load had\n"
    "gaps or flagged lines (each named on standard error); 2 usage, a database that is\n"
    "not an inventory (or, with --postgres, not of the encoding SQL_ASCII and the\n"
    "collation C), no share under ROOT-PREFIX, or a failed read or write (nothing\n"
    "written).\n";

constexpr OptionDefinition ReportOptions[] = {{"-o", OptionValue::Required},
                                              {"--postgres", OptionValue::Required}};

struct Arguments {
  std::string_view Database;  // DB, or the connection string of --postgres
  bool Postgres = false;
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
    if (option.Name == "--postgres") {
      if (option.Value.empty()) {
        UsageError({"--postgres needs a connection string, not an empty one"});
      }
      arguments.Database = option.Value;
      arguments.Postgres = true;
      continue;
    }
    if (option.Value.empty()) {
      UsageError({"option -o needs a file name"});
    }
    arguments.Output = option.Value;
  }
  std::span<const std::string_view> operands = line.Operands;
  if (!arguments.Postgres) {
    if (operands.empty()) {
      UsageError({"no database: give the inventory database DB, or --postgres CONNINFO"});
    }
    arguments.Database = operands.front();
    operands = operands.subspan(1);
  }
  if (operands.size() > 1) {
    UsageError({arguments.Postgres ? "--postgres CONNINFO and one ROOT-PREFIX at most"
                                   : "one database and one ROOT-PREFIX at most"});
  }
  if (!operands.empty()) {
    arguments.Scope = operands.front();
    if (!IsRootPrefix(arguments.Scope)) {
      UsageError({"not a ROOT-PREFIX (\\\\SERVER or \\\\SERVER\\SHARE): ", arguments.Scope,
                  arguments.Postgres ? " (--postgres CONNINFO stands in place of DB)" : ""});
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
    case InventoryKind::Unreadable: Fatal({"cannot read ", database, ": ", why});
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
  if (arguments.Output.empty() || arguments.Postgres) {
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
  ReportReader reader{arguments.Postgres ? &PostgresRows() : &SqliteRows(), nullptr};
  std::string failure;
  reader.Connection = reader.Source->Open(arguments.Database, failure);
  if (reader.Connection == nullptr) {
    if (arguments.Postgres) {
      Fatal({"--postgres: ", failure});
    }
    Fatal({"cannot open ", arguments.Database, ": ", failure});
  }
  // The page names the database as the engine does (a PostgreSQL database by its name,
  // never by the connection string, which may hold a password); the messages say which
  // engine's it is.
  const std::string name(reader.Source->Name(reader.Connection));
  const std::string named = arguments.Postgres ? "the PostgreSQL database " + name : name;
  CheckInventory(reader, named);
  ReportData data;
  if (!ReadReport(reader, arguments.Scope, data)) {
    Fatal({"cannot read ", named, ": ", reader.Source->Failure(reader.Connection)});
  }
  reader.Source->Close(reader.Connection);
  if (!arguments.Scope.empty() && data.Shares.empty()) {
    Fatal({"no share of ", named, " is under ", arguments.Scope});
  }
  const std::string page = ReportPage(data, name);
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
