// A connection to a PostgreSQL server through libpq, as the commands that read or write
// the inventory there open it: the string is libpq's own (key=value words, a
// postgresql:// URI, or a database's name alone, with PGHOST, PGSERVICE, the service
// file and ~/.pgpass as psql reads them), the client's encoding SQL_ASCII (the server
// hands text over as its bytes), the server's notices kept out of the command's
// messages, and every password, as given or as libpq took it, kept out of every message.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct pg_conn;

namespace unclist {

struct PostgresConnection {
  pg_conn* Connection = nullptr;
  std::vector<std::string> Secrets;  // the passwords given or used
};

// Connects as the program named; false with failure set (no password in it). The
// connection, open or not, is the caller's to close with ClosePostgres.
bool ConnectPostgres(PostgresConnection& connection, const std::string& conninfo, const char* program,
                     std::string& failure);

void ClosePostgres(PostgresConnection& connection) noexcept;

// A message of libpq's or the server's, its lines joined, every secret of connection
// replaced by asterisks.
std::string PostgresMessage(const PostgresConnection& connection, const char* text);

// The same of a text of the command's own.
std::string WithoutSecrets(const PostgresConnection& connection, std::string_view text);

}  // namespace unclist
