// The PostgreSQL engine in a build without libpq (a static build, or one made where
// libpq-dev was missing): --postgres is there, and Open says that this build cannot use it.
#include "report/row_source.h"

namespace unclist {
namespace {

RowConnection* Open(std::string_view /*name*/, std::string& failure) {
  failure.assign(
      "this build has no PostgreSQL support (a static build, or one made without libpq-dev):"
      " use the programs of the Debian package unclist, which link libpq (libpq5)");
  return nullptr;
}

// Never called: no connection is ever opened.
RowQuery* Run(RowConnection* /*connection*/, const char* /*query*/,
              std::span<const std::string_view> /*parameters*/) {
  return nullptr;
}
int Step(RowQuery* /*query*/) { return -1; }
std::int64_t Integer(RowQuery* /*query*/, int /*column*/) { return 0; }
std::string_view Text(RowQuery* /*query*/, int /*column*/) { return {}; }
bool IsNull(RowQuery* /*query*/, int /*column*/) { return true; }
void Finish(RowQuery* /*query*/) {}
void Close(RowConnection* /*connection*/) {}
std::string_view Failure(RowConnection* /*connection*/) { return {}; }
bool Lost(RowConnection* /*connection*/) { return true; }

constexpr RowSource Postgres{Open,   Run,   Step,    Integer, Text,    IsNull,
                             Finish, Close, Failure, Lost,    Failure, "length(path)"};

}  // namespace

const RowSource& PostgresRows() { return Postgres; }

}  // namespace unclist
