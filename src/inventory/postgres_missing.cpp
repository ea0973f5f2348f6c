// --postgres in a build without libpq (a static build, or one made where libpq-dev was
// missing): the option is there, and says that this build cannot use it.
#include "command/command.h"
#include "inventory/inventory_format.h"

namespace unclist {
namespace {

bool Start(InventoryRun& /*run*/, const FormatArguments& /*arguments*/) {
  Message(
      {"--postgres: this build has no PostgreSQL support (a static build, or one made without libpq-dev):"
       " use the programs of the Debian package unclist, which link libpq (libpq5)"});
  return false;
}

void Abandon(InventoryRun& /*run*/) {}

}  // namespace

extern const InventoryFormat PostgresFormat;
const InventoryFormat PostgresFormat = {
    .Option = "--postgres",
    .FileName = "a connection string",
    .CommitsFlagged = true,
    .Stop = StopMode::Immediate,
    .Start = Start,
    .Abandon = Abandon,
};

}  // namespace unclist
