// The report in a build without libpq (a static build, or one made where libpq-dev was
// missing): no PostgreSQL engine, which --postgres says.
#include "report/row_source.h"

namespace unclist {

const RowSource* PostgresRows() { return nullptr; }

std::string PostgresShownName(std::string_view /*conninfo*/) { return "PostgreSQL"; }

}  // namespace unclist
