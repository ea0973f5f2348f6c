// The report's rows from a PostgreSQL inventory, through libpq: the connection as the
// inventory's commands open it (postgres_connection.h: libpq's string, the client's
// encoding SQL_ASCII so that names arrive as their bytes, no password in a message), one
// transaction of the isolation REPEATABLE READ, READ ONLY for the whole report (one
// snapshot, whatever loads commit meanwhile), and each query's parameters bound as text,
// never part of its text. A query's rows are read whole (every query the report runs is
// bounded), then stepped through.
#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "inventory/postgres_connection.h"
#include "report/row_source.h"

namespace unclist {

struct RowConnection {
  PostgresConnection Server;
  std::string Name;  // the database's name, as the server took it
  std::string Failure;
};

struct RowQuery {
  RowConnection* Connection = nullptr;
  PGresult* Result = nullptr;
  int Row = -1;  // the row stepped to
};

namespace {

// A query that failed is rolled back to here, so that the transaction goes on: the report
// asks for tables that an inventory may lack.
constexpr const char* Start = "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY; SAVEPOINT report_query";
constexpr const char* Resume = "ROLLBACK TO SAVEPOINT report_query";

// The text type, for every parameter: the queries cast the numbers.
constexpr Oid TextType = 25;

// The encoding and the collation that the inventory's engine makes its databases with:
// the listed bytes as they were, ordered byte by byte as in sqlite.
constexpr const char* Layout =
    "SELECT current_setting('server_encoding'), datcollate FROM pg_database"
    " WHERE datname = current_database()";

// The server's own words: the message of the result, else the first line of the
// connection's (the lines after it quote the query and point into it).
void Fail(RowConnection* connection, std::string_view what, const PGresult* result) {
  pg_conn* server = connection->Server.Connection;
  connection->Failure.assign(PQstatus(server) == CONNECTION_BAD ? "the connection to the server was lost"
                                                                : what);
  const char* primary = result != nullptr ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  std::string text = primary != nullptr ? primary : PQerrorMessage(server);
  text.resize(std::min(text.size(), text.find('\n')));
  const std::string message = PostgresMessage(connection->Server, text.c_str());
  if (!message.empty()) {
    connection->Failure.append(": ").append(message);
  }
}

bool Execute(RowConnection* connection, const char* statement, std::string_view what) {
  PGresult* result = PQexec(connection->Server.Connection, statement);
  const bool done = PQresultStatus(result) == PGRES_COMMAND_OK;
  if (!done) {
    Fail(connection, what, result);
  }
  PQclear(result);
  return done;
}

// The database holds its text as the listed bytes and orders it as sqlite does.
bool CheckLayout(RowConnection* connection) {
  PGresult* result = PQexec(connection->Server.Connection, Layout);
  if (PQresultStatus(result) != PGRES_TUPLES_OK || PQntuples(result) != 1) {
    Fail(connection, "cannot read the database's encoding", result);
    PQclear(result);
    return false;
  }
  const std::string_view encoding = PQgetvalue(result, 0, 0);
  const std::string_view collation = PQgetvalue(result, 0, 1);
  const bool fits = encoding == "SQL_ASCII" && (collation == "C" || collation == "POSIX");
  if (!fits) {
    connection->Failure.assign("the database is of the encoding ")
        .append(WithoutSecrets(connection->Server, encoding))
        .append(" and the collation ")
        .append(WithoutSecrets(connection->Server, collation))
        .append(
            ", not SQL_ASCII and C, the only kind that unclist-inventory --postgres files into"
            " (createdb --encoding=SQL_ASCII --locale=C --template=template0 NAME makes one)");
  }
  PQclear(result);
  return fits;
}

RowConnection* Open(std::string_view name, std::string& failure) {
  auto* connection = new RowConnection;
  if (ConnectPostgres(connection->Server, std::string(name), "unclist-report", failure) &&
      Execute(connection, Start, "cannot begin the report's transaction") && CheckLayout(connection)) {
    connection->Name = WithoutSecrets(connection->Server, PQdb(connection->Server.Connection));
    return connection;
  }
  if (failure.empty()) {
    failure = connection->Failure;
  }
  ClosePostgres(connection->Server);
  delete connection;
  return nullptr;
}

RowQuery* Run(RowConnection* connection, const char* text, std::span<const std::string_view> parameters) {
  std::vector<std::string> values(parameters.begin(), parameters.end());
  std::vector<const char*> pointers;
  pointers.reserve(values.size());
  for (const std::string& value : values) {
    pointers.push_back(value.c_str());
  }
  const std::vector<Oid> types(values.size(), TextType);
  PGresult* result = PQexecParams(connection->Server.Connection, text, static_cast<int>(values.size()),
                                  types.data(), pointers.data(), nullptr, nullptr, 0);
  if (PQresultStatus(result) != PGRES_TUPLES_OK) {
    Fail(connection, "the query is refused", result);
    PQclear(result);
    if (PQstatus(connection->Server.Connection) != CONNECTION_BAD) {
      const std::string failure = connection->Failure;
      if (Execute(connection, Resume, "cannot go on after a refused query")) {
        connection->Failure = failure;
      }
    }
    return nullptr;
  }
  return new RowQuery{connection, result, -1};
}

int Step(RowQuery* query) {
  ++query->Row;
  return query->Row < PQntuples(query->Result) ? 1 : 0;
}

std::int64_t Integer(RowQuery* query, int column) {
  const char* text = PQgetvalue(query->Result, query->Row, column);
  const std::size_t size = static_cast<std::size_t>(PQgetlength(query->Result, query->Row, column));
  std::int64_t value = 0;
  (void)std::from_chars(text, text + size, value);
  return value;
}

std::string_view Text(RowQuery* query, int column) {
  return {PQgetvalue(query->Result, query->Row, column),
          static_cast<std::size_t>(PQgetlength(query->Result, query->Row, column))};
}

bool IsNull(RowQuery* query, int column) { return PQgetisnull(query->Result, query->Row, column) == 1; }

void Finish(RowQuery* query) {
  if (query != nullptr) {
    PQclear(query->Result);
    delete query;
  }
}

// The transaction only read: it ends with the connection.
void Close(RowConnection* connection) {
  if (connection != nullptr) {
    ClosePostgres(connection->Server);
    delete connection;
  }
}

std::string_view Failure(RowConnection* connection) { return connection->Failure; }

bool Lost(RowConnection* connection) { return PQstatus(connection->Server.Connection) == CONNECTION_BAD; }

std::string_view Name(RowConnection* connection) { return connection->Name; }

// In a database of the encoding SQL_ASCII, length() counts bytes: each character of more
// than one byte is made one byte before they are counted.
// (The pattern in an escape string: the same whatever standard_conforming_strings says.)
constexpr const char* CharactersOfPath =
    R"sql(length(regexp_replace(path, E'([\\xc0-\\xff])[\\x80-\\xbf]+', E'\\1', 'g')))sql";

constexpr RowSource Postgres{Open,   Run,   Step,    Integer, Text, IsNull,
                             Finish, Close, Failure, Lost,    Name, CharactersOfPath};

}  // namespace

const RowSource& PostgresRows() { return Postgres; }

}  // namespace unclist
