#include "inventory/inventory_format.h"

namespace unclist {

extern const InventoryFormat CsvFormat;
extern const InventoryFormat NcduFormat;
extern const InventoryFormat SqliteFormat;
extern const InventoryFormat PostgresFormat;

std::span<const InventoryFormat* const> InventoryFormats() noexcept {
  static constexpr const InventoryFormat* Formats[] = {&CsvFormat, &NcduFormat, &SqliteFormat,
                                                       &PostgresFormat};
  return Formats;
}

}  // namespace unclist
