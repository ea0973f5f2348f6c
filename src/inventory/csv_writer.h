// The inventory as CSV: a header line, then one line per row, each ended by LF (CR LF
// for spreadsheets: --excel), cells split by commas and quoted as RFC 4180 says where a
// cell needs it (a comma, a quote, a CR or an LF in it; also a leading or trailing space
// or tab, which some readers trim from a cell that is not quoted), quotes doubled inside.
// Bytes pass unchanged: a name in any encoding is written as listed. The cells are the
// path, the kind (empty for a line not in the layout), the size's digits, the time as
// listed, the attribute word, the client's status word of an error row, for a flagged
// line "line N: " and why; then the share root, the parent (the path of the directory
// holding the row's path; empty for the share root's own row), a file's extension
// (Extension(); empty for a directory, an error row and a line not in the layout) and
// the time as an instant in UTC (zone_clock.h).
//
// A path is the share root and the directory, the same for a whole directory's rows,
// then "\" and the name: the writer keeps the first part, with its quotes doubled, and
// whether it needs quotes, and the share's and the parent's cells, until SetCsvDirectory
// changes them, so that a row scans its name alone. A row is written cell by cell, but
// for the common row, an entry line in the layout that nothing flags and whose path needs
// no quotes: it is put together in the block at once, its texts copied 16 bytes at a time
// where SSE2 is there (bench/inventory: the CSV's target, at most 0.3 x unclist's time,
// rests on it).
#pragma once

#include <string>

#include "command/output_buffer.h"
#include "inventory/inventory_row.h"

namespace unclist {

inline constexpr std::string_view CsvHeader =
    "path,kind,size_bytes,modified,attributes,error,fault,share,parent,extension,modified_utc\n";

// What --excel writes first: UTF-8's byte-order mark, by which a spreadsheet reads the
// file as UTF-8.
inline constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

struct CsvWriter {
  std::string Prefix;         // share root + directory, quotes doubled
  bool PrefixQuoted = false;  // the prefix alone makes its cell need quotes
  bool ParentQuoted = false;  // the parent's cell, the prefix, needs quotes (or a trailing blank)
  std::string Share;          // the share root last set, and its cell, quoted where it needs it
  std::string ShareCell;
  bool CrLf = false;  // lines end in CR LF, not LF
};

// The header line, ended as the writer ends its lines.
void WriteCsvHeader(const CsvWriter& writer, OutputBuffer& output);

// The share root and directory of the rows that follow.
void SetCsvDirectory(CsvWriter& writer, std::string_view share, std::string_view directory);

// Writes a row; a file's or directory's must be of the share and directory last set.
void WriteCsvRow(const CsvWriter& writer, OutputBuffer& output, const InventoryRow& row);

}  // namespace unclist
