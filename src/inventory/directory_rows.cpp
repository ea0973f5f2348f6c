#include "inventory/directory_rows.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <utility>

#include "runtime/bytes.h"

namespace unclist {
namespace {

// A path's key in the set of directories known. Two paths with the same key (a chance of
// about n^2 / 2^65 for n directories) would take the second for the first: its row
// written at its entry line, not under its header's name, or none made for a directory
// known from a header alone.
std::uint64_t Key(std::string_view path) noexcept { return std::hash<std::string_view>{}(path); }

// Readable bytes after each text of a written row: the CSV writer copies 16 at a time.
constexpr std::size_t Padding = 32;

// path less the trailing spaces of its last name, as an entry line gives that name.
std::string_view Trimmed(std::string_view path) noexcept {
  const std::size_t cut = path.rfind(Backslash);
  const std::size_t first = cut == std::string_view::npos ? 0 : cut + 1;
  std::size_t end = path.size();
  while (end > first && path[end - 1] == Space) {
    --end;
  }
  return path.substr(0, end);
}

// A directory known from its path alone: its name is what follows the last backslash.
HeldDirectory FromPath(std::string_view path, std::uint64_t line) {
  HeldDirectory held;
  held.Path = path;
  const std::size_t cut = path.rfind(Backslash);
  held.ParentSize = cut == std::string_view::npos ? 0 : cut;  // a path begins with a backslash
  held.Line = line;
  held.FromHeader = true;
  return held;
}

HeldDirectory FromEntry(const InventoryRow& row) {
  HeldDirectory held;
  held.Path.assign(row.Directory).append(1, Backslash).append(row.Name);
  held.ParentSize = row.Directory.size();
  held.Attributes = row.Attributes;
  held.Size = row.Size;
  held.DateField = row.DateField;
  held.Date = row.Date;
  held.Line = row.Line;
  return held;
}

// The entry line's fields into a row first known from its header.
void TakeFields(HeldDirectory& held, const InventoryRow& row) {
  held.Attributes = row.Attributes;
  held.Size = row.Size;
  held.DateField = row.DateField;
  held.Date = row.Date;
  held.Line = row.Line;
}

constexpr std::size_t FirstKeySlots = 64;
constexpr std::size_t FirstRowSlots = 64;
constexpr std::size_t FewRows = 1024;  // rows held below which gone ones stay in place
constexpr std::uint32_t Tombstone = UINT32_MAX;

// A key's first slot in a table of size slots (a power of two): its top bits once mixed,
// so that keys alike in their low bits spread all the same.
std::size_t HomeOf(std::uint64_t key, std::size_t size) noexcept {
  constexpr std::uint64_t Mix = 0x9E3779B97F4A7C15ULL;
  const int shift = 64 - std::countr_zero(size);
  return shift >= 64 ? 0 : static_cast<std::size_t>((key * Mix) >> shift);
}

void GrowKeys(KeySet& set) {
  std::vector<std::uint64_t> slots(std::max(FirstKeySlots, set.Slots.size() * 2), 0);
  const std::size_t mask = slots.size() - 1;
  for (const std::uint64_t key : set.Slots) {
    if (key == 0) {
      continue;
    }
    std::size_t slot = HomeOf(key, slots.size());
    while (slots[slot] != 0) {
      slot = (slot + 1) & mask;
    }
    slots[slot] = key;
  }
  set.Slots.swap(slots);
}

std::string_view PathOf(const WaitingRows& waiting, const WaitingRow& row) noexcept {
  return std::string_view(waiting.Bytes).substr(row.Offset, row.PathSize);
}

// Sets every row not gone into slots of a table with room for as many again.
void RebuildSlots(WaitingRows& waiting) {
  std::size_t size = FirstRowSlots;
  while (size < (waiting.Held + 1) * 4) {
    size *= 2;
  }
  waiting.Slots.assign(size, 0);
  const std::size_t mask = size - 1;
  for (std::size_t number = 0; number < waiting.Rows.size(); ++number) {
    if (waiting.Rows[number].Gone) {
      continue;
    }
    std::size_t slot = HomeOf(Key(PathOf(waiting, waiting.Rows[number])), size);
    while (waiting.Slots[slot] != 0) {
      slot = (slot + 1) & mask;
    }
    waiting.Slots[slot] = static_cast<std::uint32_t>(number + 1);
  }
  waiting.Used = waiting.Held;
}

// Moves the rows not gone down over those gone, their bytes alike, in their order.
void CompactWaiting(WaitingRows& waiting) {
  std::size_t rowsKept = 0;
  std::size_t bytesKept = 0;
  for (const WaitingRow& row : waiting.Rows) {
    if (row.Gone) {
      continue;
    }
    WaitingRow& kept = waiting.Rows[rowsKept++];
    const std::size_t size = row.PathSize + row.AttributesSize + row.SizeSize + row.DateFieldSize;
    waiting.Bytes.replace(bytesKept, size, waiting.Bytes, row.Offset, size);
    kept = row;
    kept.Offset = bytesKept;
    bytesKept += size;
  }
  waiting.Rows.resize(rowsKept);
  waiting.Bytes.resize(bytesKept);
  RebuildSlots(waiting);
}

// The slot that holds the row of number, whose path is path.
std::size_t SlotOfRow(const WaitingRows& waiting, std::string_view path, std::size_t number) noexcept {
  const std::size_t mask = waiting.Slots.size() - 1;
  std::size_t slot = HomeOf(Key(path), waiting.Slots.size());
  while (waiting.Slots[slot] != number + 1) {
    slot = (slot + 1) & mask;
  }
  return slot;
}

// The rows of the directories above path that no line named, from the top down.
void WriteParentsNotKnown(DirectoryRows& rows, std::string_view path, std::uint64_t line,
                          const RowSink& sink) {
  for (std::size_t cut = path.find(Backslash, 1); cut != std::string_view::npos;
       cut = path.find(Backslash, cut + 1)) {
    const std::string_view parent = path.substr(0, cut);
    if (InsertKey(rows.Known, Key(parent))) {
      WriteHeldDirectory(rows, FromPath(parent, line), sink);
    }
  }
}

}  // namespace

bool InsertKey(KeySet& set, std::uint64_t key) {
  if (key == 0) {
    const bool added = !set.HoldsZero;
    set.HoldsZero = true;
    return added;
  }
  if ((set.Count + 1) * 2 > set.Slots.size()) {
    GrowKeys(set);
  }
  const std::size_t mask = set.Slots.size() - 1;
  for (std::size_t slot = HomeOf(key, set.Slots.size());; slot = (slot + 1) & mask) {
    if (set.Slots[slot] == key) {
      return false;
    }
    if (set.Slots[slot] == 0) {
      set.Slots[slot] = key;
      ++set.Count;
      return true;
    }
  }
}

bool HoldsKey(const KeySet& set, std::uint64_t key) noexcept {
  if (key == 0) {
    return set.HoldsZero;
  }
  if (set.Slots.empty()) {
    return false;
  }
  const std::size_t mask = set.Slots.size() - 1;
  for (std::size_t slot = HomeOf(key, set.Slots.size()); set.Slots[slot] != 0; slot = (slot + 1) & mask) {
    if (set.Slots[slot] == key) {
      return true;
    }
  }
  return false;
}

void EraseKey(KeySet& set, std::uint64_t key) noexcept {
  if (key == 0) {
    set.HoldsZero = false;
    return;
  }
  if (set.Slots.empty()) {
    return;
  }
  const std::size_t mask = set.Slots.size() - 1;
  std::size_t hole = HomeOf(key, set.Slots.size());
  while (set.Slots[hole] != key) {
    if (set.Slots[hole] == 0) {
      return;
    }
    hole = (hole + 1) & mask;
  }
  // The keys after the hole that may take it move back, so that no probe stops short.
  for (std::size_t next = (hole + 1) & mask; set.Slots[next] != 0; next = (next + 1) & mask) {
    const std::size_t home = HomeOf(set.Slots[next], set.Slots.size());
    if (((next - home) & mask) >= ((next - hole) & mask)) {
      set.Slots[hole] = set.Slots[next];
      hole = next;
    }
  }
  set.Slots[hole] = 0;
  --set.Count;
}

void HoldWaiting(WaitingRows& waiting, const InventoryRow& row) {
  if (waiting.Rows.size() >= FewRows && waiting.Held * 2 < waiting.Rows.size()) {
    CompactWaiting(waiting);
  }
  if ((waiting.Used + 1) * 2 > waiting.Slots.size()) {
    RebuildSlots(waiting);
  }
  WaitingRow held;
  held.Offset = waiting.Bytes.size();
  held.PathSize = row.Directory.size() + 1 + row.Name.size();
  held.ParentSize = row.Directory.size();
  held.AttributesSize = row.Attributes.size();
  held.SizeSize = row.Size.size();
  held.DateFieldSize = row.DateField.size();
  held.Line = row.Line;
  held.Date = row.Date;
  waiting.Bytes.append(row.Directory).append(1, Backslash).append(row.Name);
  waiting.Bytes.append(row.Attributes).append(row.Size).append(row.DateField);
  const std::size_t mask = waiting.Slots.size() - 1;
  std::size_t slot = HomeOf(Key(PathOf(waiting, held)), waiting.Slots.size());
  while (waiting.Slots[slot] != 0) {
    slot = (slot + 1) & mask;  // a tombstone stays: rows after it may have probed past it
  }
  waiting.Slots[slot] = static_cast<std::uint32_t>(waiting.Rows.size() + 1);
  waiting.Rows.push_back(held);
  ++waiting.Used;
  ++waiting.Held;
}

std::int64_t FindWaiting(const WaitingRows& waiting, std::string_view path) noexcept {
  if (waiting.Slots.empty()) {
    return -1;
  }
  const std::size_t mask = waiting.Slots.size() - 1;
  for (std::size_t slot = HomeOf(Key(path), waiting.Slots.size()); waiting.Slots[slot] != 0;
       slot = (slot + 1) & mask) {
    const std::uint32_t entry = waiting.Slots[slot];
    if (entry != Tombstone && PathOf(waiting, waiting.Rows[entry - 1]) == path) {
      return static_cast<std::int64_t>(entry - 1);
    }
  }
  return -1;
}

void WaitingAt(const WaitingRows& waiting, std::size_t number, HeldDirectory& held) {
  const WaitingRow& row = waiting.Rows[number];
  const std::string_view bytes = std::string_view(waiting.Bytes).substr(row.Offset);
  held.Path.assign(bytes.substr(0, row.PathSize));
  held.ParentSize = row.ParentSize;
  held.Attributes.assign(bytes.substr(row.PathSize, row.AttributesSize));
  held.Size.assign(bytes.substr(row.PathSize + row.AttributesSize, row.SizeSize));
  held.DateField.assign(bytes.substr(row.PathSize + row.AttributesSize + row.SizeSize, row.DateFieldSize));
  held.Date = row.Date;
  held.Error.clear();
  held.Line = row.Line;
  held.FromHeader = false;
}

void TakeWaiting(WaitingRows& waiting, std::size_t number, HeldDirectory& held) {
  WaitingAt(waiting, number, held);
  waiting.Slots[SlotOfRow(waiting, held.Path, number)] = Tombstone;
  waiting.Rows[number].Gone = true;
  --waiting.Held;
}

void ClearWaiting(WaitingRows& waiting) noexcept { waiting = WaitingRows(); }

void WriteHeldDirectory(DirectoryRows& rows, const HeldDirectory& held, const RowSink& sink) {
  // Every text in one buffer, each followed by Padding readable bytes; the views are
  // taken once the buffer is whole.
  std::string& text = rows.Text;
  text.clear();
  std::size_t at[5] = {};
  std::size_t part = 0;
  for (const std::string* field : {&held.Path, &held.Attributes, &held.Size, &held.DateField, &held.Error}) {
    at[part++] = text.size();
    text.append(*field).append(Padding, Space);
  }
  const auto view = [&text, &at](std::size_t index, std::size_t size) {
    return std::string_view(text).substr(at[index], size);
  };
  const std::string_view path = view(0, held.Path.size());
  InventoryRow row;
  row.InLayout = true;
  row.Attributes = view(1, held.Attributes.size());
  row.Size = view(2, held.Size.size());
  row.DateField = view(3, held.DateField.size());
  row.Date = held.Date;
  row.Line = held.Line;
  row.Readable = text.data() + text.size();
  if (held.Error.empty()) {
    row.Kind = RowKind::Directory;
    row.Directory = path.substr(0, held.ParentSize);
    row.Name = path.substr(held.ParentSize + 1);
  } else {
    row.Kind = RowKind::Error;  // an error row's path is its directory's
    row.Directory = path;
    row.Error = view(4, held.Error.size());
  }
  sink(row);
}

void TakeDirectoryEntry(DirectoryRows& rows, const InventoryRow& row, const RowSink& sink) {
  std::string& path = rows.EntryPath;
  path.assign(row.Directory).append(1, Backslash).append(row.Name);
  const auto headed = rows.HeaderOnly.find(path);
  if (headed != rows.HeaderOnly.end()) {
    // Its header came first: the row goes now, named as the header names it.
    HeldDirectory named = std::move(headed->second);
    rows.HeaderOnly.erase(headed);
    TakeFields(named, row);
    named.ParentSize = row.Directory.size();
    named.FromHeader = false;
    WriteHeldDirectory(rows, named, sink);
    return;
  }
  if (!InsertKey(rows.Known, Key(path))) {
    // A second directory of that path (two names that differ in trailing spaces alone):
    // its row goes as it is, and the table names it.
    WriteHeldDirectory(rows, FromEntry(row), sink);
    return;
  }
  HoldWaiting(rows.Waiting, row);
}

void TakeDirectoryHeader(DirectoryRows& rows, std::string_view header, std::uint64_t line,
                         const RowSink& sink) {
  ReleaseDirectory(rows, sink);
  const std::string_view trimmed = Trimmed(header);
  std::int64_t waiting = FindWaiting(rows.Waiting, header);
  if (waiting < 0 && trimmed.size() != header.size()) {
    waiting = FindWaiting(rows.Waiting, trimmed);
  }
  if (waiting >= 0) {
    TakeWaiting(rows.Waiting, static_cast<std::size_t>(waiting), rows.Current);
    if (rows.Current.Path.size() != header.size()) {
      // The entry line lost the name's trailing spaces; the header has them.
      EraseKey(rows.Known, Key(rows.Current.Path));
      InsertKey(rows.Known, Key(header));
      rows.Current.Path = header;
    }
    rows.HoldsCurrent = true;
    return;
  }
  if (InsertKey(rows.Known, Key(header))) {
    rows.HeaderOnly.emplace(std::string(trimmed), FromPath(header, line));
  }
}

bool TakeDirectoryError(DirectoryRows& rows, std::string_view directory, std::string_view status,
                        std::uint64_t line, const RowSink& sink) {
  if (directory.empty()) {
    return false;  // the share root has no row of its own but this one
  }
  if (rows.HoldsCurrent && rows.Current.Path == directory) {
    rows.Current.Error = status;
    ReleaseDirectory(rows, sink);
    return true;
  }
  const std::int64_t waiting = FindWaiting(rows.Waiting, directory);
  if (waiting >= 0) {
    HeldDirectory held;
    TakeWaiting(rows.Waiting, static_cast<std::size_t>(waiting), held);
    held.Error = status;
    WriteHeldDirectory(rows, held, sink);
    return true;
  }
  const std::string trimmed(Trimmed(directory));
  const auto headed = rows.HeaderOnly.find(trimmed);
  if (headed != rows.HeaderOnly.end()) {
    headed->second.Error = status;
    return true;
  }
  if (!InsertKey(rows.Known, Key(directory))) {
    return false;  // its row went already
  }
  HeldDirectory held = FromPath(directory, line);
  held.Error = status;
  rows.HeaderOnly.emplace(trimmed, std::move(held));
  return true;
}

void FinishDirectoryRows(DirectoryRows& rows, const RowSink& sink) {
  ReleaseDirectory(rows, sink);
  // The rows still waiting are in the order of their lines; those known from a header
  // alone are sorted into it.
  std::vector<HeldDirectory> headed;
  headed.reserve(rows.HeaderOnly.size());
  for (auto& [path, held] : rows.HeaderOnly) {
    headed.push_back(std::move(held));
  }
  rows.HeaderOnly.clear();
  std::sort(headed.begin(), headed.end(),
            [](const HeldDirectory& one, const HeldDirectory& other) { return one.Line < other.Line; });
  auto next = headed.begin();
  const auto writeHeaded = [&rows, &sink](const HeldDirectory& held) {
    if (held.FromHeader) {
      WriteParentsNotKnown(rows, held.Path, held.Line, sink);
    }
    WriteHeldDirectory(rows, held, sink);
  };
  HeldDirectory entry;
  for (std::size_t number = 0; number < rows.Waiting.Rows.size(); ++number) {
    const WaitingRow& row = rows.Waiting.Rows[number];
    if (row.Gone) {
      continue;
    }
    for (; next != headed.end() && next->Line < row.Line; ++next) {
      writeHeaded(*next);
    }
    WaitingAt(rows.Waiting, number, entry);
    WriteHeldDirectory(rows, entry, sink);
  }
  for (; next != headed.end(); ++next) {
    writeHeaded(*next);
  }
  ClearWaiting(rows.Waiting);
}

}  // namespace unclist
