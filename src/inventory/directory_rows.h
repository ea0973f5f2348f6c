// Directory rows: one row for every directory of a share, under its exact name, and
// when it is written.
//
// A directory's entry line comes in its parent's section and its header later. The entry
// line may have lost the name's trailing spaces (the gap before the attribute word takes
// them), the header has it exactly, and the client's error line for a directory it could
// not list follows that header. So the row of a directory entry is held from its line to
// its header and goes then, named as the header names it, with the client's status word
// when the next line is the error line for it (a row of kind error). A directory known
// only from a header, and each directory above it that no line named, gets a row of its
// own at the end, as does an entry whose header never came; a header read before its
// directory's entry line waits for that line. So no row's parent lacks a row of its own,
// and no path has two.
//
// The rows go to a sink, void(const InventoryRow&), whose views last until it returns;
// a row's Directory is its parent's, which need not be the directory being read.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "inventory/inventory_row.h"

namespace unclist {

using RowSink = std::function<void(const InventoryRow&)>;

// What a directory's row holds until it is written.
struct HeldDirectory {
  std::string Path;            // "\DIR...", the directory's path in the share: the
                               // header's, once the header was read
  std::size_t ParentSize = 0;  // the bytes of Path that are its parent's; a "\" and its
                               // name follow
  std::string Attributes;      // as listed; "" for a directory no entry line gave
  std::string Size;            // the listed digits; ""
  std::string DateField;       // the 26 bytes of the date field; ""
  ListedDate Date;             // its numbers
  std::string Error;           // the client's status word when it could not list the directory
  std::uint64_t Line = 0;      // the line that gave it
  bool FromHeader = false;     // known from a header (or an error line) alone: the directories
                               // above it may be known from nothing else
};

// A set of 64-bit keys in one array: open addressing, linear probing, at most three
// quarters of its slots used (11 to 21 bytes a key). A slot of 0 is empty; the key 0 is
// held by a flag.
struct KeySet {
  std::vector<std::uint64_t> Slots;
  std::size_t Count = 0;  // the keys in Slots
  bool HoldsZero = false;
};

// Adds key: true when it was not there.
bool InsertKey(KeySet& set, std::uint64_t key);
bool HoldsKey(const KeySet& set, std::uint64_t key) noexcept;
void EraseKey(KeySet& set, std::uint64_t key) noexcept;

// A directory entry line held until its directory's header. Its texts are in the bytes of
// the waiting rows: at Parent, its parent's path once for all the rows of one section (its
// size, then its bytes); at Offset, the sizes of its name, attributes, size digits and date
// field, then those texts. A date field as a client writes it is not kept: its size says
// the day's name, and the row's date gives the rest again. Each size is written 7 bits a
// byte, low bits first, the top bit set on every byte but the last.
inline constexpr std::uint64_t GoneRow = UINT64_MAX;  // the Offset of a row taken out
struct WaitingRow {
  std::uint64_t Offset = 0;
  std::uint64_t Parent = 0;
  std::uint64_t Line = 0;
  ListedDate Date;
};

// The directory entry lines whose header has not come yet, by path. Breadth first, these
// are the directories of the next level named so far: each costs its name's and fields'
// bytes and a few more, 32 bytes of row and 4 to 16 of slots, and no allocation of its own.
// Rows are appended in the order of their lines and keep it: once a third of them are gone,
// the rest are copied into new blocks, each old block freed once the copy has passed it.
// A slot holds a row's number in 32 bits: 2^32 - 2 rows held at once, some 400 GiB.
struct WaitingRows {
  std::vector<std::string> Blocks;  // 64 KiB each, but for a row that needs more
  std::deque<WaitingRow> Rows;
  std::vector<std::uint32_t> Slots;    // a row's number + 1 by a hash of its path; 0 for an
                                       // empty slot, all ones for a row taken out
  std::size_t Used = 0;                // slots not empty, those of rows taken out included
  std::size_t Held = 0;                // rows not gone
  std::uint64_t LastParent = GoneRow;  // the parent written last, for the next row's
  std::string Path;                    // the bytes of a path being made
};

// Holds the row of a directory entry line, whose path (its Directory, a "\", its Name) is
// not held yet.
void HoldWaiting(WaitingRows& waiting, const InventoryRow& row, std::string_view path);
// The number of the row held for path; -1 for none.
std::int64_t FindWaiting(const WaitingRows& waiting, std::string_view path) noexcept;
// Takes out the row of that number, into held.
void TakeWaiting(WaitingRows& waiting, std::size_t number, HeldDirectory& held);
// The row of that number into held, the row left in place.
void WaitingAt(const WaitingRows& waiting, std::size_t number, HeldDirectory& held);
void ClearWaiting(WaitingRows& waiting) noexcept;

struct DirectoryRows {
  // Directory entry lines whose header has not come yet, by path.
  WaitingRows Waiting;
  // Headers read before any entry line of their directory, by path less the last name's
  // trailing spaces.
  std::unordered_map<std::string, HeldDirectory> HeaderOnly;
  // Every directory that has a row, written or to be written, by a 64-bit hash of its
  // path (the paths themselves would cost as much again as the rows held).
  KeySet Known;
  HeldDirectory Current;      // the row of the directory whose header was read last
  bool HoldsCurrent = false;  // Current is yet to be written
  std::string Text;           // the bytes a written row's views point into
  std::string EntryPath;      // the path of the directory entry line being taken
};

// A directory's entry line in the layout, in the directory being read.
void TakeDirectoryEntry(DirectoryRows& rows, const InventoryRow& row, const RowSink& sink);

// A directory header: writes the row held before it and takes the row of its directory.
void TakeDirectoryHeader(DirectoryRows& rows, std::string_view header, std::uint64_t line,
                         const RowSink& sink);

// The client's error line for directory ("" for the share root): true when the row of a
// directory of this unit took it, false when the caller writes the error row itself.
bool TakeDirectoryError(DirectoryRows& rows, std::string_view directory, std::string_view status,
                        std::uint64_t line, const RowSink& sink);

// Writes a held row.
void WriteHeldDirectory(DirectoryRows& rows, const HeldDirectory& held, const RowSink& sink);

// Writes the row held after the last header; before any other row is written.
inline void ReleaseDirectory(DirectoryRows& rows, const RowSink& sink) {
  if (rows.HoldsCurrent) {
    rows.HoldsCurrent = false;
    WriteHeldDirectory(rows, rows.Current, sink);
  }
}

// The end of the input: every row still held, in the order of the lines that gave them.
void FinishDirectoryRows(DirectoryRows& rows, const RowSink& sink);

}  // namespace unclist
