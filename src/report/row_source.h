// Where the report's rows come from: a database engine behind a plain struct of functions,
// so that the report is one program over any engine that holds the inventory's tables.
//
// A RowSource opens a database by name, runs one query at a time with text parameters
// bound by number ($1, $2... in the query's text), steps through its rows, reads a
// column as a 64-bit integer or as text, and closes. Every query the report runs is
// written once (report_queries.h) in SQL that each engine runs as it stands, but for the
// one count that engines make differently, a path's characters, which each gives as SQL
// of its own. The sqlite engine is SqliteRows(), PostgreSQL's PostgresRows(). A failure
// leaves its text in the Failure of the RowConnection, for the command to name.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace unclist {

struct RowConnection;  // an engine's open database
struct RowQuery;       // an engine's query being stepped

struct RowSource {
  // Opens the database name for reading, in one snapshot: every query of the connection
  // sees the database as it was at the first, whatever loads commit meanwhile; nullptr
  // with failure set when it cannot.
  RowConnection* (*Open)(std::string_view name, std::string& failure);
  // Starts query with parameters bound as text to $1, $2...; nullptr with the
  // connection's failure set when the engine refuses it.
  RowQuery* (*Run)(RowConnection* connection, const char* query,
                   std::span<const std::string_view> parameters);
  // The next row: 1 a row, 0 no more, -1 a failure (the connection's failure set).
  int (*Step)(RowQuery* query);
  // The columns of the row stepped to, counted from 0. A NULL reads as 0 or "", and
  // IsNull says which it was; a text lasts until the next Step.
  std::int64_t (*Integer)(RowQuery* query, int column);
  std::string_view (*Text)(RowQuery* query, int column);
  bool (*IsNull)(RowQuery* query, int column);
  // Ends a query (nullptr: nothing), and closes a connection (nullptr: nothing).
  void (*Finish)(RowQuery* query);
  void (*Close)(RowConnection* connection);
  // The text of the connection's last failure.
  std::string_view (*Failure)(RowConnection* connection);
  // Whether the connection is gone (a server's): a failure then says nothing of what the
  // database holds.
  bool (*Lost)(RowConnection* connection);
  // The database as the page and the messages name it (never with a password).
  std::string_view (*Name)(RowConnection* connection);
  // The SQL of the characters of the column path as sqlite's length() counts them: a
  // byte from 0xC0 up with the bytes from 0x80 to 0xBF after it one character, every
  // other byte one.
  const char* PathLength;
};

// The sqlite engine: a database file opened read-only, never created.
const RowSource& SqliteRows();

// The PostgreSQL engine: the database of libpq's connection string, read in one
// transaction of the isolation REPEATABLE READ, READ ONLY; a database of another
// encoding than SQL_ASCII or another collation than C is refused. In a build without
// libpq, Open fails saying so.
const RowSource& PostgresRows();

}  // namespace unclist
