// Staged rows: a share's rows as the listing gives them, kept in a file of their own until
// the load writes them to the database in one short transaction, so that nothing of the
// database is locked while the listing is read.
//
// The file is made in a directory the caller names and unlinked at once, so that no exit,
// SIGKILL included, leaves it behind. Each row is a record of its column values: a header
// of fixed size (kind, flags, size, line, the lengths of the texts), then the texts: the
// path below the share, the attribute word, the error, the fault ("line N: why"), the
// listed time ("YYYY-MM-DD HH:MM:SS") and its instant ("YYYY-MM-DDTHH:MM:SSZ"). The parent
// is a prefix of the path, the name what follows it; the share is the run's own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "inventory/inventory_row.h"

namespace unclist {

// One row read back; its views last until the next read.
struct StagedRow {
  std::string_view Below;      // the path below the share: "" for the root, else "\A..."
  std::size_t ParentSize = 0;  // the bytes of Below that are the parent's
  bool HasParent = false;      // false only for the share root's own row
  std::string_view Kind;       // "file", "directory", "error"; "" for a line not in the layout
  bool IsFile = false;         // a file in the layout: its extension is written, "" for none
  bool HasSize = false;
  std::uint64_t Size = 0;
  std::uint64_t Line = 0;
  std::string_view Attributes;
  std::string_view Error;
  std::string_view Fault;
  std::string_view Modified;
  std::string_view ModifiedUtc;
  std::string_view Name() const noexcept {
    return HasParent ? Below.substr(ParentSize + 1) : std::string_view();
  }
};

struct StagedRows {
  int Descriptor = -1;
  std::string Pending;       // records not yet written
  std::vector<char> Buffer;  // read back: the bytes read and not yet taken
  std::size_t Taken = 0;
  std::size_t Held = 0;
  std::uint64_t Rows = 0;
  std::string Failure;
};

// Makes the file in directory; false with Failure set.
bool StartStagedRows(StagedRows& rows, const std::string& directory);

// Adds a row; size is its size when HasSize. False after a failed write (Failure).
bool StageRow(StagedRows& rows, const InventoryRow& row, bool hasSize, std::uint64_t size);

// Writes what is pending and goes back to the first row.
bool RewindStagedRows(StagedRows& rows);

// The next row: true with row set, false at the end or after a failure (Failure set).
bool NextStagedRow(StagedRows& rows, StagedRow& row);

// Closes the file; nothing when it is not open.
void CloseStagedRows(StagedRows& rows) noexcept;

}  // namespace unclist
