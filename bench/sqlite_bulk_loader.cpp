// sqlite_bulk_loader: the anchor of bench/inventory's --sqlite figures, a bulk load of the
// inventory's own CSV into a new sqlite database tuned for nothing but speed: the table
// entries of the inventory's columns and CHECK, one prepared statement, one transaction,
// no journal and no syncs, the key UNIQUE (share, path) built once the rows are in.
//
//   sqlite_bulk_loader DB < inventory.csv
//
// The CSV is unclist-inventory --csv's: a header, then path, kind, size_bytes, modified,
// attributes, error, fault, share, parent, extension, modified_utc (RFC 4180 quoting). An
// empty cell is NULL, but the extension of a file.

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t Columns = 11;

// Reads one CSV record into cells; false at the end of the input.
bool ReadRecord(std::FILE* input, std::vector<std::string>& cells) {
  cells.assign(1, std::string());
  bool quoted = false;
  bool any = false;
  for (int c = getc_unlocked(input); c != EOF; c = getc_unlocked(input)) {
    any = true;
    if (quoted) {
      if (c == '"') {
        const int next = getc_unlocked(input);
        if (next == '"') {
          cells.back() += '"';
          continue;
        }
        quoted = false;
        if (next == EOF) {
          break;
        }
        c = next;
      } else {
        cells.back() += static_cast<char>(c);
        continue;
      }
    }
    if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      cells.emplace_back();
    } else if (c == '\n') {
      return true;
    } else if (c != '\r') {
      cells.back() += static_cast<char>(c);
    }
  }
  return any;
}

int Bind(sqlite3_stmt* statement, int index, const std::string& text) {
  return text.empty()
             ? sqlite3_bind_null(statement, index)
             : sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

bool Run(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite_bulk_loader: %s\n", error != nullptr ? error : "failed");
    sqlite3_free(error);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: sqlite_bulk_loader DB < inventory.csv\n", stderr);
    return 2;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open(argv[1], &db) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite_bulk_loader: cannot open %s\n", argv[1]);
    return 2;
  }
  static char buffer[1 << 20];
  std::setvbuf(stdin, buffer, _IOFBF, sizeof buffer);
  if (!Run(db,
           "PRAGMA page_size = 16384; PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;"
           "PRAGMA cache_size = -65536;"
           "CREATE TABLE entries (share TEXT NOT NULL, path TEXT NOT NULL, parent TEXT, name TEXT, "
           "extension TEXT, kind TEXT CHECK (kind = 'file' OR kind = 'directory' OR kind = 'error'), "
           "size_bytes BIGINT, modified TEXT, attributes TEXT, error TEXT, fault TEXT, modified_utc TEXT);"
           "BEGIN")) {
    return 2;
  }
  sqlite3_stmt* insert = nullptr;
  if (sqlite3_prepare_v2(
          db,
          "INSERT INTO entries(share, path, parent, name, extension, kind, size_bytes, modified, "
          "attributes, error, fault, modified_utc) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
          "?11, ?12)",
          -1, &insert, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite_bulk_loader: %s\n", sqlite3_errmsg(db));
    return 2;
  }
  std::vector<std::string> cells;
  std::string name;
  bool header = true;
  while (ReadRecord(stdin, cells)) {
    if (header || cells.size() < Columns) {
      header = false;
      continue;
    }
    const std::string& path = cells[0];
    const std::string& parent = cells[8];
    name = parent.empty() || path.size() <= parent.size() ? std::string() : path.substr(parent.size() + 1);
    int status = Bind(insert, 1, cells[7]);
    status |= Bind(insert, 2, path);
    status |= Bind(insert, 3, parent);
    status |= Bind(insert, 4, name);
    status |= cells[1] == "file" ? sqlite3_bind_text64(insert, 5, cells[9].data(), cells[9].size(),
                                                       SQLITE_STATIC, SQLITE_UTF8)
                                 : sqlite3_bind_null(insert, 5);
    status |= Bind(insert, 6, cells[1]);
    status |= cells[2].empty() ? sqlite3_bind_null(insert, 7)
                               : sqlite3_bind_int64(insert, 7, std::strtoll(cells[2].c_str(), nullptr, 10));
    status |= Bind(insert, 8, cells[3]);
    status |= Bind(insert, 9, cells[4]);
    status |= Bind(insert, 10, cells[5]);
    status |= Bind(insert, 11, cells[6]);
    status |= Bind(insert, 12, cells[10]);
    if (status != SQLITE_OK || sqlite3_step(insert) != SQLITE_DONE) {
      std::fprintf(stderr, "sqlite_bulk_loader: %s\n", sqlite3_errmsg(db));
      return 2;
    }
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  if (!Run(db, "CREATE UNIQUE INDEX entries_share_path ON entries(share, path); COMMIT")) {
    return 2;
  }
  return sqlite3_close(db) == SQLITE_OK ? 0 : 2;
}
