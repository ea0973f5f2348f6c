// The report's rows from a PostgreSQL inventory (row_source.h), through libpq: the
// connection as the inventory's commands open it (postgres_connection.h), one snapshot
// for the whole report (a read-only transaction of repeatable read, so that every query
// sees the same loads while others go on), and each query's rows one at a time (libpq's
// single-row mode), so that a long list is never held whole.
#include <libpq-fe.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "inventory/postgres_connection.h"
#include "report/row_source.h"

namespace unclist {
namespace {

// What RowConnection and RowQuery stand for here: the sqlite engine's structs of those
// names are its own.
struct PostgresReader {
  PostgresConnection Server;
  std::string Failure;
};

struct PostgresQuery {
  PostgresReader* Reader = nullptr;
  PGresult* Row = nullptr;  // the row stepped to
  bool Ended = false;       // every result read
};

constexpr unsigned TextType = 25;  // the type of text, which every parameter is given as

PostgresReader* ReaderOf(RowConnection* connection) { return reinterpret_cast<PostgresReader*>(connection); }
PostgresQuery* QueryOf(RowQuery* query) { return reinterpret_cast<PostgresQuery*>(query); }

void Fail(PostgresReader* reader, std::string_view what) {
  reader->Failure.assign(what);
  const std::string message = PostgresMessage(reader->Server, PQerrorMessage(reader->Server.Connection));
  if (!message.empty()) {
    reader->Failure.append(": ").append(message);
  }
}

RowConnection* Open(std::string_view name, std::string& failure) {
  auto* reader = new PostgresReader;
  if (!ConnectPostgres(reader->Server, std::string(name), "unclist-report", failure)) {
    ClosePostgres(reader->Server);
    delete reader;
    return nullptr;
  }
  PGresult* begun = PQexec(reader->Server.Connection, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
  const bool ok = PQresultStatus(begun) == PGRES_COMMAND_OK;
  PQclear(begun);
  if (!ok) {
    Fail(reader, "cannot begin a transaction");
    failure = reader->Failure;
    ClosePostgres(reader->Server);
    delete reader;
    return nullptr;
  }
  return reinterpret_cast<RowConnection*>(reader);
}

// The highest $N the query's text names: the parameters it takes, which the server wants
// exactly (the report passes every query the same list).
int ParametersNamed(const char* text) {
  constexpr int Ten = 10;
  int most = 0;
  for (const char* at = text; *at != '\0'; ++at) {
    if (*at != '$') {
      continue;
    }
    int number = 0;
    while (at[1] >= '0' && at[1] <= '9') {
      number = number * Ten + (at[1] - '0');
      ++at;
    }
    most = number > most ? number : most;
  }
  return most;
}

// Reads what is left of the query's results.
void Drain(PostgresQuery* query) {
  PQclear(query->Row);
  query->Row = nullptr;
  while (!query->Ended) {
    PGresult* rest = PQgetResult(query->Reader->Server.Connection);
    query->Ended = rest == nullptr;
    PQclear(rest);
  }
}

RowQuery* Run(RowConnection* connection, const char* text, std::span<const std::string_view> parameters) {
  PostgresReader* reader = ReaderOf(connection);
  const int count = ParametersNamed(text);
  std::vector<std::string> values;
  values.reserve(static_cast<std::size_t>(count));
  std::vector<const char*> pointers;
  std::vector<unsigned> types(static_cast<std::size_t>(count), TextType);
  for (int index = 0; index < count; ++index) {
    const auto at = static_cast<std::size_t>(index);
    values.emplace_back(at < parameters.size() ? parameters[at] : std::string_view());
  }
  pointers.reserve(values.size());
  for (const std::string& value : values) {
    pointers.push_back(value.c_str());
  }
  pg_conn* server = reader->Server.Connection;
  if (PQsendQueryParams(server, text, count, types.data(), pointers.data(), nullptr, nullptr, 0) != 1 ||
      PQsetSingleRowMode(server) != 1) {
    Fail(reader, "the query is refused");
    auto* failed = new PostgresQuery{reader, nullptr, false};
    Drain(failed);
    delete failed;
    return nullptr;
  }
  return reinterpret_cast<RowQuery*>(new PostgresQuery{reader, nullptr, false});
}

int Step(RowQuery* handle) {
  PostgresQuery* query = QueryOf(handle);
  PQclear(query->Row);
  query->Row = nullptr;
  if (query->Ended) {
    return 0;
  }
  PGresult* result = PQgetResult(query->Reader->Server.Connection);
  if (result == nullptr) {
    query->Ended = true;
    return 0;
  }
  const ExecStatusType status = PQresultStatus(result);
  if (status == PGRES_SINGLE_TUPLE) {
    query->Row = result;
    return 1;
  }
  PQclear(result);
  if (status == PGRES_TUPLES_OK) {
    Drain(query);
    return 0;
  }
  Fail(query->Reader, "the query failed");
  Drain(query);
  return -1;
}

// A column's text as an integer: its digits, a minus before them, up to a full stop (an
// average's fraction); 0 for NULL.
std::int64_t Integer(RowQuery* handle, int column) {
  constexpr std::int64_t Ten = 10;
  const char* text = PQgetvalue(QueryOf(handle)->Row, 0, column);
  const bool negative = *text == '-';
  text += negative ? 1 : 0;
  std::int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * Ten + (*text - '0');
  }
  return negative ? -value : value;
}

std::string_view Text(RowQuery* handle, int column) {
  const PGresult* row = QueryOf(handle)->Row;
  return {PQgetvalue(row, 0, column), static_cast<std::size_t>(PQgetlength(row, 0, column))};
}

bool IsNull(RowQuery* handle, int column) { return PQgetisnull(QueryOf(handle)->Row, 0, column) == 1; }

void Finish(RowQuery* handle) {
  if (handle == nullptr) {
    return;
  }
  PostgresQuery* query = QueryOf(handle);
  Drain(query);
  delete query;
}

void Close(RowConnection* connection) {
  if (connection == nullptr) {
    return;
  }
  PostgresReader* reader = ReaderOf(connection);
  ClosePostgres(reader->Server);
  delete reader;
}

std::string_view Failure(RowConnection* connection) { return ReaderOf(connection)->Failure; }

constexpr RowSource Postgres{Open, Run, Step, Integer, Text, IsNull, Finish, Close, Failure};

}  // namespace

const RowSource* PostgresRows() { return &Postgres; }

std::string PostgresShownName(std::string_view conninfo) {
  const std::string text(conninfo);
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(text.c_str(), &error);
  if (options == nullptr) {
    PQfreemem(error);
    // A plain word is a database's name; anything else libpq cannot read is not shown.
    return text.find('=') == std::string::npos && text.find("://") == std::string::npos ? text : "PostgreSQL";
  }
  std::string shown;
  for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
    const std::string_view keyword = option->keyword;
    const std::string_view value = option->val != nullptr ? option->val : "";
    // A database's name that is itself a connection string (which libpq would expand) is
    // not shown either.
    const bool plain =
        value.find('=') == std::string_view::npos && value.find("://") == std::string_view::npos;
    if (!value.empty() && plain && (keyword == "service" || keyword == "dbname" || keyword == "host")) {
      shown.append(shown.empty() ? "" : " ").append(keyword).append("=").append(value);
    }
  }
  PQconninfoFree(options);
  return shown.empty() ? "PostgreSQL" : shown;
}

}  // namespace unclist
