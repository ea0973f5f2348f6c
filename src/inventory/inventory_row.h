// One row of an inventory: what the reading loop hands to the writer of each format for
// an entry line (a file or a directory) or for a directory the client could not list.
//
// Every text is a view into the line being read or into the loop's path context, valid
// until the writer returns. A file's or directory's path is Share + Directory + "\" +
// Name, as unclist joins a record's path; an error row's path is Share + Directory, the
// share root itself when Directory is empty. A row of a line that is not in the layout has
// no kind (its attribute word is not to be trusted); a row whose line is flagged names why
// in Fault, which a writer puts after "line N: ".
#pragma once

#include <cstdint>
#include <string_view>

#include "command/decimal.h"
#include "inventory/listed_time.h"

namespace unclist {

enum class RowKind { File, Directory, Error };

struct InventoryRow {
  RowKind Kind = RowKind::File;
  std::string_view Share;          // the share root, \\SERVER\SHARE
  std::string_view Directory;      // "" or "\DIR...": the directory header, or an error's directory
  std::string_view Name;           // the entry's name; "" in an error row
  std::string_view Size;           // the listed digits; "" when there are none
  std::string_view Attributes;     // the attribute word as listed; ""
  std::string_view DateField;      // the line's 26-byte date field; "" when it has none of a date
  ListedDate Date;                 // its numbers, as the grammar read them, when it has one
  std::string_view ModifiedUtc;    // that time read in the listing's zone, "YYYY-MM-DDTHH:MM:SSZ";
                                   // "" when the line gave no date of the calendar
  std::string_view Error;          // the client's status word in an error row; "" otherwise
  std::string_view Fault;          // why the line is flagged; "" when it is not
  std::uint64_t Line = 0;          // the line's number, as unclist counts lines
  const char* Readable = nullptr;  // the line's end: the bytes after Name up to it may be read
  bool InLayout = false;           // the kind is known: an entry line in the layout (Attributes
                                   // is letters, Size digits), or a directory a header named
};

// The kind a row is written with: "" for a line not in the layout.
inline std::string_view KindText(const InventoryRow& row) noexcept {
  if (row.Kind == RowKind::Error) {
    return "error";
  }
  if (!row.InLayout) {
    return {};
  }
  return row.Kind == RowKind::Directory ? "directory" : "file";
}

// The name's extension: what follows its last full stop, when that is neither its first
// nor its last byte ("report.PDF" gives "PDF", ".profile" and "notes." none).
inline std::string_view Extension(std::string_view name) noexcept {
  const std::size_t stop = name.rfind('.');
  if (stop == std::string_view::npos || stop == 0 || stop + 1 == name.size()) {
    return {};
  }
  return name.substr(stop + 1);
}

// The largest size that sqlite's integers and ncdu's sizes hold: 2^63 - 1.
inline constexpr std::uint64_t LargestSize = 0x7FFFFFFFFFFFFFFFULL;

// The size that a row's digits write, read by the kit's rule (command/decimal.h) up to
// LargestSize: false for a larger one. A row without digits has size 0.
inline bool RowSize(std::string_view digits, std::uint64_t& value) noexcept {
  if (digits.empty()) {
    value = 0;
    return true;
  }
  return ReadDecimal(digits, value, LargestSize) == DecimalRead::Fits;
}

}  // namespace unclist
