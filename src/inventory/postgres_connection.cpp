#include "inventory/postgres_connection.h"

#include <libpq-fe.h>

#include <array>

namespace unclist {
namespace {

// The passwords of conninfo as parsed; false when libpq cannot read it. Its message is
// not shown: it may quote any word of the string, a password among them.
bool ReadSecrets(PostgresConnection& connection, const std::string& conninfo) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
  if (options == nullptr) {
    PQfreemem(error);
    // A plain word is a database's name, which the parser does not read.
    return conninfo.find('=') == std::string::npos && conninfo.find("://") == std::string::npos;
  }
  for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
    if (option->val != nullptr && *option->val != '\0' && std::string_view(option->keyword) == "password") {
      connection.Secrets.emplace_back(option->val);
    }
  }
  PQconninfoFree(options);
  return true;
}

void IgnoreNotice(void* /*unused*/, const char* /*message*/) {}

}  // namespace

bool ConnectPostgres(PostgresConnection& connection, const std::string& conninfo, const char* program,
                     std::string& failure) {
  if (!ReadSecrets(connection, conninfo)) {
    failure.assign(
        "not a connection string that libpq reads (key=value words, a postgresql:// URI or a database's "
        "name)");
    return false;
  }
  // The string is expanded as psql does; the encoding after it is the command's own.
  const std::array<const char*, 4> keywords{"dbname", "client_encoding", "fallback_application_name",
                                            nullptr};
  const std::array<const char*, 4> values{conninfo.c_str(), "SQL_ASCII", program, nullptr};
  connection.Connection = PQconnectdbParams(keywords.data(), values.data(), 1);
  if (connection.Connection == nullptr) {
    failure.assign("cannot connect to the server: out of memory");
    return false;
  }
  PQsetNoticeProcessor(connection.Connection, IgnoreNotice, nullptr);
  const char* used = PQpass(connection.Connection);
  if (used != nullptr && *used != '\0') {
    connection.Secrets.emplace_back(used);
  }
  if (PQstatus(connection.Connection) != CONNECTION_OK) {
    failure.assign("cannot connect to the server: ")
        .append(PostgresMessage(connection, PQerrorMessage(connection.Connection)));
    return false;
  }
  return true;
}

void ClosePostgres(PostgresConnection& connection) noexcept {
  if (connection.Connection != nullptr) {
    PQfinish(connection.Connection);
    connection.Connection = nullptr;
  }
}

std::string PostgresMessage(const PostgresConnection& connection, const char* text) {
  std::string message;
  bool space = false;
  for (const char* byte = text; byte != nullptr && *byte != '\0'; ++byte) {
    if (*byte == '\n' || *byte == '\t' || *byte == ' ') {
      space = true;
      continue;
    }
    if (space && !message.empty()) {
      message.push_back(' ');
    }
    space = false;
    message.push_back(*byte);
  }
  return WithoutSecrets(connection, message);
}

std::string WithoutSecrets(const PostgresConnection& connection, std::string_view text) {
  constexpr std::string_view Hidden = "********";
  std::string shown(text);
  for (const std::string& secret : connection.Secrets) {
    if (secret.empty()) {
      continue;
    }
    for (std::size_t at = shown.find(secret); at != std::string::npos; at = shown.find(secret, at)) {
      shown.replace(at, secret.size(), Hidden);
      at += Hidden.size();
    }
  }
  return shown;
}

}  // namespace unclist
