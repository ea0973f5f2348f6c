#include <sqlite3.h>

#include <string>

#include "report/row_source.h"

namespace unclist {

struct RowConnection {
  sqlite3* Database = nullptr;
  std::string Name;  // the file's name as given
  std::string Failure;
};

struct RowQuery {
  RowConnection* Connection = nullptr;
  sqlite3_stmt* Statement = nullptr;
};

namespace {

constexpr int BusyMilliseconds = 10000;

void Fail(RowConnection* connection, std::string_view what) {
  connection->Failure.assign(what);
  if (connection->Database != nullptr) {
    connection->Failure.append(": ").append(sqlite3_errmsg(connection->Database));
  }
}

RowConnection* Open(std::string_view name, std::string& failure) {
  // A relative name is given as ./NAME, so that no name is taken for a URI or for the
  // in-memory database: the file of that name is opened, whatever the name holds.
  std::string path(name);
  if (path.empty() || path.front() != '/') {
    path.insert(0, "./");
  }
  auto* connection = new RowConnection;
  connection->Name.assign(name);
  if (sqlite3_open_v2(path.c_str(), &connection->Database, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    failure = connection->Database != nullptr ? sqlite3_errmsg(connection->Database) : "out of memory";
    sqlite3_close(connection->Database);
    delete connection;
    return nullptr;
  }
  sqlite3_busy_timeout(connection->Database, BusyMilliseconds);
  // One read transaction for the whole report: its snapshot is taken at the first query
  // and held until Close.
  if (sqlite3_exec(connection->Database, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
    failure = sqlite3_errmsg(connection->Database);
    sqlite3_close(connection->Database);
    delete connection;
    return nullptr;
  }
  return connection;
}

// Binds each parameter to the name it has in the query's text ($1, $2...), which a query
// may name more than once.
bool Bind(RowQuery* query, std::span<const std::string_view> parameters) {
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    std::string name = "$";  // appended to, not prefixed: GCC 12's -O3 sees a false overlap
    name += std::to_string(i + 1);
    const int index = sqlite3_bind_parameter_index(query->Statement, name.c_str());
    if (index == 0) {
      continue;
    }
    const std::string_view text = parameters[i];
    if (sqlite3_bind_text64(query->Statement, index, text.empty() ? "" : text.data(), text.size(),
                            SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
      return false;
    }
  }
  return true;
}

RowQuery* Run(RowConnection* connection, const char* text, std::span<const std::string_view> parameters) {
  auto* query = new RowQuery{connection, nullptr};
  if (sqlite3_prepare_v2(connection->Database, text, -1, &query->Statement, nullptr) != SQLITE_OK ||
      !Bind(query, parameters)) {
    Fail(connection, "the query is refused");
    sqlite3_finalize(query->Statement);
    delete query;
    return nullptr;
  }
  return query;
}

int Step(RowQuery* query) {
  const int step = sqlite3_step(query->Statement);
  if (step == SQLITE_ROW) {
    return 1;
  }
  if (step == SQLITE_DONE) {
    return 0;
  }
  Fail(query->Connection, "the query failed");
  return -1;
}

std::int64_t Integer(RowQuery* query, int column) { return sqlite3_column_int64(query->Statement, column); }

std::string_view Text(RowQuery* query, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(query->Statement, column));
  if (text == nullptr) {
    return {};
  }
  return {text, static_cast<std::size_t>(sqlite3_column_bytes(query->Statement, column))};
}

bool IsNull(RowQuery* query, int column) {
  return sqlite3_column_type(query->Statement, column) == SQLITE_NULL;
}

void Finish(RowQuery* query) {
  if (query != nullptr) {
    sqlite3_finalize(query->Statement);
    delete query;
  }
}

void Close(RowConnection* connection) {
  if (connection != nullptr) {
    (void)sqlite3_exec(connection->Database, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(connection->Database);
    delete connection;
  }
}

std::string_view Failure(RowConnection* connection) { return connection->Failure; }

// A file is never lost.
bool Lost(RowConnection* /*connection*/) { return false; }

std::string_view Name(RowConnection* connection) { return connection->Name; }

// sqlite's length() counts a text's characters.
constexpr RowSource Sqlite{Open,   Run,   Step,    Integer, Text, IsNull,
                           Finish, Close, Failure, Lost,    Name, "length(path)"};

}  // namespace

const RowSource& SqliteRows() { return Sqlite; }

}  // namespace unclist
