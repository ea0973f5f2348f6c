// The inventory as CSV: a header line, then one line per row, each ended by LF, cells
// split by commas and quoted as RFC 4180 says where a cell needs it (a comma, a quote,
// a CR or an LF in it; also a leading or trailing space or tab, which some readers trim
// from a cell that is not quoted), quotes doubled inside. Bytes pass unchanged: a name in
// any encoding is written as listed.
#pragma once

#include "inventory/buffered_output.h"
#include "inventory/inventory_row.h"

namespace unclist {

inline constexpr std::string_view CsvHeader = "path,kind,size_bytes,modified,attributes,error\n";

void WriteCsvRow(BufferedOutput& output, const InventoryRow& row);

}  // namespace unclist
