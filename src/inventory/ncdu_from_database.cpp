#include "inventory/ncdu_from_database.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <string>
#include <vector>

#include "command/command.h"
#include "command/decimal.h"
#include "command/output_buffer.h"
#include "frontend/listing_check.h"
#include "grammar/share_root.h"
#include "inventory/listed_time.h"
#include "inventory/space_tree.h"

namespace unclist {
namespace {

constexpr int BusyMilliseconds = 10000;

struct Export {
  std::string Name;  // DB, as given
  sqlite3* Connection = nullptr;
  ZoneClock* Clock = nullptr;
  bool HasUtc = false;  // the table has the column modified_utc
  SpaceTree Tree;
  std::uint64_t LeftOut = 0;
  std::string CachedDirectory;  // the directory text of the last row, and its node
  std::uint32_t CachedNode = NoNode;
  OutputBuffer Output;
};

// A share the export holds, and the parts of its root.
struct ExportedShare {
  std::string Root;
  std::string Server;  // its server's name, as the root spells it
};

char AsciiLower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), AsciiLower);
  return lowered;
}

bool SameName(std::string_view one, std::string_view other) noexcept {
  return Lowered(one) == Lowered(other);
}

[[noreturn]] void Fail(Export& out, std::initializer_list<std::string_view> parts) {
  std::string message;
  for (const std::string_view part : parts) {
    message.append(part);
  }
  if (out.Connection != nullptr) {
    message.append(": ").append(sqlite3_errmsg(out.Connection));
  }
  (void)sqlite3_close(out.Connection);
  out.Connection = nullptr;
  Fatal({out.Name, ": ", message});
}

sqlite3_stmt* Prepare(Export& out, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(out.Connection, sql, -1, &statement, nullptr) != SQLITE_OK) {
    Fail(out, {"cannot read the table entries (is it an inventory database?)"});
  }
  return statement;
}

std::string_view ColumnText(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return text == nullptr
             ? std::string_view()
             : std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

// Opens the database to read it. A connection that may write, where the file lets it, and
// statements that never do (query_only): so that, the last to close a database in WAL
// mode, it takes away the -wal and -shm files as any other connection would.
void Open(Export& out) {
  if (sqlite3_open_v2(out.Name.c_str(), &out.Connection, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    (void)sqlite3_close(out.Connection);
    out.Connection = nullptr;
    if (sqlite3_open_v2(out.Name.c_str(), &out.Connection, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      Fail(out, {"cannot open the database"});
    }
  }
  sqlite3_busy_timeout(out.Connection, BusyMilliseconds);
  if (sqlite3_exec(out.Connection, "PRAGMA query_only = ON", nullptr, nullptr, nullptr) != SQLITE_OK) {
    Fail(out, {"cannot open the database"});
  }
  sqlite3_stmt* columns =
      Prepare(out, "SELECT 1 FROM pragma_table_info('entries') WHERE name = 'modified_utc'");
  out.HasUtc = sqlite3_step(columns) == SQLITE_ROW;
  sqlite3_finalize(columns);
}

// Whether root, a share root, is one that prefix names.
bool Named(const ShareRoot& root, const ShareRoot& prefix, bool serverOnly) noexcept {
  return SameShareRoot(root.Server, prefix.Server) && (serverOnly || SameShareRoot(root.Share, prefix.Share));
}

// The shares of the table that prefix names, one step of the share index each, in the
// order of their servers' names and then their own (ASCII letters of any case alike).
std::vector<ExportedShare> Shares(Export& out, std::string_view prefix) {
  // A server alone is read as the root of a share of it, whose name is not compared.
  const bool all = prefix.empty();
  const bool serverOnly = prefix.find('\\', 2) == std::string_view::npos;
  const std::string prefixRoot = serverOnly ? std::string(prefix).append("\\-") : std::string(prefix);
  ShareRoot wanted;
  (void)ParseShareRoot(prefixRoot, wanted);
  sqlite3_stmt* first = Prepare(out, "SELECT share FROM entries ORDER BY share LIMIT 1");
  sqlite3_stmt* next = Prepare(out, "SELECT share FROM entries WHERE share > ?1 ORDER BY share LIMIT 1");
  std::vector<ExportedShare> shares;
  sqlite3_stmt* step = first;
  for (int status = sqlite3_step(step); status == SQLITE_ROW; status = sqlite3_step(step)) {
    const std::string share(ColumnText(step, 0));
    ShareRoot root;
    if (ParseShareRoot(share, root) && root.Rest.empty() && (all || Named(root, wanted, serverOnly))) {
      shares.push_back({share, std::string(root.Server)});
    }
    sqlite3_reset(step);
    step = next;
    if (sqlite3_bind_text64(step, 1, share.data(), share.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
        SQLITE_OK) {
      break;
    }
  }
  const int status = sqlite3_errcode(out.Connection);
  sqlite3_finalize(first);
  sqlite3_finalize(next);
  if (status != SQLITE_OK && status != SQLITE_DONE && status != SQLITE_ROW) {
    Fail(out, {"cannot read the table entries"});
  }
  std::stable_sort(shares.begin(), shares.end(), [](const ExportedShare& one, const ExportedShare& other) {
    const std::string a = Lowered(one.Server);
    const std::string b = Lowered(other.Server);
    return a != b ? a < b : Lowered(one.Root) < Lowered(other.Root);
  });
  return shares;
}

void LeftOut(Export& out, std::initializer_list<std::string_view> parts) {
  ++out.LeftOut;
  if (out.LeftOut <= LinesNamed) {
    Message(parts);
  }
}

// The UNIX seconds of a row's time, -1 when it has none from 1970 on: its modified_utc,
// or where it has none (a table of an earlier version, or its rows migrated) its
// modified read in the zone of --tz.
std::int64_t Mtime(Export& out, sqlite3_stmt* row) {
  const std::string_view utc = ColumnText(row, 3);
  std::int64_t seconds = -1;
  ListedTime time;
  const bool read = !utc.empty()
                        ? ReadUtcText(utc, seconds)
                        : ReadIsoTime(ColumnText(row, 6), time) && UtcSeconds(*out.Clock, time, seconds);
  return read && seconds >= 0 ? seconds : -1;
}

// The node of the directory text below a share's node; NoNode when ncdu cannot name it.
std::uint32_t DirectoryOf(Export& out, std::uint32_t share, std::string_view directory) {
  if (out.CachedNode != NoNode && directory == out.CachedDirectory) {
    return out.CachedNode;
  }
  if (ExportDirectoryFault(directory) != NameFault::None) {
    return NoNode;
  }
  out.CachedDirectory = directory;
  out.CachedNode = DirectoryNode(out.Tree, directory, share);
  return out.CachedNode;
}

constexpr std::string_view TooMany =
    "the database holds more entries than an export of one can: nothing written";

// One row of share, whose node is node. A directory the client could not list is found
// by its path (and takes its row's time); a file or a directory goes under its parent, by its name, so that a
// name holding a backslash stays one name, as in an export of the listing.
void AddRow(Export& out, std::string_view share, std::uint32_t node, sqlite3_stmt* row) {
  const std::string_view path = ColumnText(row, 0);
  const std::string_view kind = ColumnText(row, 1);
  if (kind == "error") {
    const std::uint32_t directory = path == share ? node : DirectoryOf(out, node, path.substr(share.size()));
    if (directory == NoNode) {
      LeftOut(out,
              {"a directory the client could not list, of a name ncdu cannot read, left out of the export: ",
               path});
      return;
    }
    // Its row holds what its entry line gave, as a directory's row would.
    const std::int64_t mtime = Mtime(out, row);
    if (mtime >= 0) {
      out.Tree.Nodes[directory].Mtime = mtime;
    }
    out.Tree.Nodes[directory].ReadError = true;
    return;
  }
  const std::string_view parent = ColumnText(row, 4);
  const std::string_view name = ColumnText(row, 5);
  if (parent.size() < share.size() || parent.substr(0, share.size()) != share) {
    return;  // the share root's own row: the export's node of the share
  }
  if (kind != "file" && kind != "directory") {
    LeftOut(out, {"a row of no kind (a line not in the layout), left out of the export: ", path});
    return;
  }
  const std::uint32_t above = DirectoryOf(out, node, parent.substr(share.size()));
  if (above == NoNode || ExportNameFault(name) != NameFault::None) {
    LeftOut(out, {"a path with a name ncdu cannot read, left out of the export: ", path});
    return;
  }
  const sqlite3_int64 size = sqlite3_column_int64(row, 2);
  if (!AddSpaceEntry(out.Tree, above, name, kind == "directory",
                     size > 0 ? static_cast<std::uint64_t>(size) : 0, Mtime(out, row))) {
    Fatal({TooMany});
  }
}

// Every row of share under the node node.
void AddShare(Export& out, sqlite3_stmt* rows, const std::string& share, std::uint32_t node) {
  out.CachedNode = NoNode;
  if (sqlite3_bind_text64(rows, 1, share.data(), share.size(), SQLITE_STATIC, SQLITE_UTF8) != SQLITE_OK) {
    Fail(out, {"cannot read the table entries"});
  }
  int status = SQLITE_ROW;
  while ((status = sqlite3_step(rows)) == SQLITE_ROW) {
    AddRow(out, share, node, rows);
  }
  if (status != SQLITE_DONE) {
    Fail(out, {"cannot read the table entries"});
  }
  sqlite3_reset(rows);
}

}  // namespace

bool IsRootPrefix(std::string_view text) noexcept {
  if (IsShareRoot(text)) {
    return true;
  }
  // \\SERVER: a share root of it, with a share's name put after it, is one.
  return text.size() > 2 && text.substr(0, 2) == "\\\\" && text.find('\\', 2) == std::string_view::npos &&
         IsShareRoot(std::string(text).append("\\-"));
}

int ExportDatabase(std::string_view database, std::string_view prefix, ZoneClock& clock) {
  static Export out;
  out.Name = database;
  out.Clock = &clock;
  Open(out);
  const std::vector<ExportedShare> shares = Shares(out, prefix);
  if (shares.empty()) {
    (void)sqlite3_close(out.Connection);
    Message({prefix.empty() ? std::string("no share in ") + out.Name
                            : std::string("no share of ") + std::string(prefix) + " in " + out.Name,
             ": nothing to export"});
    return ExitFailure;
  }
  const bool oneShare = !prefix.empty() && prefix.find('\\', 2) != std::string_view::npos;
  const bool oneServer = !prefix.empty() && !oneShare;
  StartSpaceTree(out.Tree, oneShare    ? shares.front().Root
                           : oneServer ? "\\\\" + shares.front().Server
                                       : "\\\\");
  sqlite3_stmt* rows = Prepare(
      out, out.HasUtc
               ? "SELECT path, kind, size_bytes, modified_utc, parent, name, modified FROM entries "
                 "WHERE share = ?1"
               : "SELECT path, kind, size_bytes, NULL, parent, name, modified FROM entries WHERE share = ?1");
  std::uint32_t server = 0;  // the node of the share's server, the root for one server
  std::string serverName;    // its name, "" before the first
  for (const ExportedShare& share : shares) {
    std::uint32_t node = 0;  // the share's node, the root for one share
    if (!oneShare) {
      if (!oneServer && (serverName.empty() || !SameName(serverName, share.Server))) {
        serverName = share.Server;
        server = DirectoryNode(out.Tree, "\\" + serverName);
      }
      // The share's name after a backslash, appended to it: a string prefixed by a literal
      // is a false overlapping copy to GCC 12 at -O3.
      std::string name = "\\";
      name += share.Root.substr(share.Server.size() + 3);
      node = server == NoNode ? NoNode : DirectoryNode(out.Tree, name, server);
    }
    if (node == NoNode) {
      Fatal({TooMany});
    }
    AddShare(out, rows, share.Root, node);
  }
  sqlite3_finalize(rows);
  (void)sqlite3_close(out.Connection);
  out.Connection = nullptr;
  WriteNcduExport(out.Tree, out.Output, static_cast<std::int64_t>(std::time(nullptr)));
  if (out.LeftOut > LinesNamed) {
    Message({DecimalDigits(out.LeftOut).View(), " rows in all were left out of the export"});
  }
  (void)FinishOutput(out.Output);  // a failed write ends the command
  return out.LeftOut > 0 ? ExitDataFault : ExitDone;
}

}  // namespace unclist
