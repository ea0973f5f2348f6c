#include "inventory/directory_rows.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <utility>

#include "grammar/date_field.h"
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

constexpr unsigned SizeBits = 7;
constexpr unsigned char SizeMore = 0x80;

void PutSize(std::string& bytes, std::size_t size) {
  while (size >= SizeMore) {
    bytes.push_back(static_cast<char>(static_cast<unsigned char>(size) | SizeMore));
    size >>= SizeBits;
  }
  bytes.push_back(static_cast<char>(size));
}

std::size_t GetSize(std::string_view bytes, std::size_t& at) noexcept {
  std::size_t size = 0;
  for (unsigned shift = 0;; shift += SizeBits) {
    const auto byte = static_cast<unsigned char>(bytes[at++]);
    size |= static_cast<std::size_t>(byte & ~SizeMore) << shift;
    if ((byte & SizeMore) == 0) {
      return size;
    }
  }
}

// A row's texts as the bytes hold them. A date field as a client writes it is not kept: its
// day's name, and the row's date, give it again.
struct RowTexts {
  std::string_view Parent;
  std::string_view Name;
  std::string_view Attributes;
  std::string_view Size;
  std::string_view DateField;  // as listed, when not made again
  std::size_t DayName = 0;     // 1 to 7 when the field is made again from the date
};

constexpr std::array<std::string_view, 7> DayNames = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 12> MonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// The fourth size of a row: 1 to 7 for a date field made again under that day's name,
// DateAsListed + n for a field of n bytes kept as listed.
constexpr std::size_t DateAsListed = DayNames.size() + 1;
constexpr std::size_t DayNameAt = 2;  // in the field, after its two spaces
constexpr std::size_t NameWidth = 3;
constexpr char Zero = '0';

using DateText = std::array<char, DateFieldWidth>;

// The date field of date under the day's name, as a client writes it: two spaces, then
// "Www Mmm dd hh:mm:ss yyyy", the day of the month after a space when below 10.
DateText MadeDateField(const ListedDate& date, std::size_t dayName) noexcept {
  DateText text{};
  std::size_t at = 0;
  const auto put = [&text, &at](std::string_view part) {
    for (const char byte : part) {
      text[at++] = byte;
    }
  };
  const auto number = [&text, &at](unsigned value, std::size_t width, char pad) {
    for (std::size_t digit = width; digit > 0; --digit) {
      text[at + digit - 1] = digit != width && value == 0 ? pad : static_cast<char>(Zero + value % 10);
      value /= 10;
    }
    at += width;
  };
  put("  ");
  put(DayNames[dayName - 1]);
  put(" ");
  put(date.Month >= 1 && date.Month <= MonthNames.size() ? MonthNames[date.Month - 1] : "   ");
  put(" ");
  number(date.Day, 2, Space);
  put(" ");
  number(date.Hour, 2, Zero);
  put(":");
  number(date.Minute, 2, Zero);
  put(":");
  number(date.Second, 2, Zero);
  put(" ");
  number(date.Year, 4, Zero);
  return text;
}

// The fourth size of the row of an entry line.
std::size_t DateCode(const InventoryRow& row) noexcept {
  if (row.DateField.size() == DateFieldWidth) {
    const std::string_view name = row.DateField.substr(DayNameAt, NameWidth);
    for (std::size_t day = 1; day <= DayNames.size(); ++day) {
      if (name == DayNames[day - 1]) {
        const DateText made = MadeDateField(row.Date, day);
        if (std::string_view(made.data(), made.size()) == row.DateField) {
          return day;
        }
        break;
      }
    }
  }
  return DateAsListed + row.DateField.size();
}

std::size_t ListedSize(std::size_t code) noexcept { return code >= DateAsListed ? code - DateAsListed : 0; }

constexpr std::size_t BlockBytes = std::size_t{64} * 1024;
constexpr unsigned PositionBits = 32;  // an offset: its block, then its place in the block
constexpr std::uint64_t PositionMask = (std::uint64_t{1} << PositionBits) - 1;
constexpr std::size_t MostSizeBytes = 10;  // of a 64-bit size

std::size_t BlockOf(std::uint64_t offset) noexcept {
  return static_cast<std::size_t>(offset >> PositionBits);
}

// The bytes from offset to the end of its block.
std::string_view BytesAt(const WaitingRows& waiting, std::uint64_t offset) noexcept {
  return std::string_view(waiting.Blocks[BlockOf(offset)])
      .substr(static_cast<std::size_t>(offset & PositionMask));
}

// Starts a record of at most size bytes at the end of the last block, or of a new one when
// it would not fit: its offset. A block never grows past what it was given, so that no
// row's bytes move but by a compaction.
std::uint64_t StartRecord(std::vector<std::string>& blocks, std::size_t size) {
  if (blocks.empty() || blocks.back().size() + size > blocks.back().capacity()) {
    blocks.emplace_back().reserve(std::max(size, BlockBytes));
  }
  return (static_cast<std::uint64_t>(blocks.size() - 1) << PositionBits) | blocks.back().size();
}

// A parent's path, from its record.
std::string_view ParentIn(std::string_view record) noexcept {
  std::size_t at = 0;
  const std::size_t size = GetSize(record, at);
  return record.substr(at, size);
}

// The bytes of a parent's record, and of a row's.
std::size_t ParentRecordSize(std::string_view record) noexcept {
  std::size_t at = 0;
  const std::size_t size = GetSize(record, at);
  return at + size;
}

std::size_t RowRecordSize(std::string_view record) noexcept {
  std::size_t at = 0;
  std::size_t size = 0;
  for (int text = 0; text < 3; ++text) {
    size += GetSize(record, at);
  }
  size += ListedSize(GetSize(record, at));
  return at + size;
}

RowTexts TextsOf(const WaitingRows& waiting, const WaitingRow& row) noexcept {
  const std::string_view bytes = BytesAt(waiting, row.Offset);
  RowTexts texts;
  texts.Parent = ParentIn(BytesAt(waiting, row.Parent));
  std::size_t at = 0;
  const std::size_t name = GetSize(bytes, at);
  const std::size_t attributes = GetSize(bytes, at);
  const std::size_t size = GetSize(bytes, at);
  const std::size_t dateCode = GetSize(bytes, at);
  texts.Name = bytes.substr(at, name);
  texts.Attributes = bytes.substr(at += name, attributes);
  texts.Size = bytes.substr(at += attributes, size);
  texts.DateField = bytes.substr(at += size, ListedSize(dateCode));
  texts.DayName = dateCode < DateAsListed ? dateCode : 0;
  return texts;
}

bool IsPathOf(const RowTexts& texts, std::string_view path) noexcept {
  return path.size() == texts.Parent.size() + 1 + texts.Name.size() && path.starts_with(texts.Parent) &&
         path[texts.Parent.size()] == Backslash && path.ends_with(texts.Name);
}

const std::string& PathOf(WaitingRows& waiting, const WaitingRow& row) {
  const RowTexts texts = TextsOf(waiting, row);
  waiting.Path.assign(texts.Parent).append(1, Backslash).append(texts.Name);
  return waiting.Path;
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
    if (waiting.Rows[number].Offset == GoneRow) {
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

// Copies the rows not gone into new blocks, in their order, a parent's record with the
// first of its rows left, and frees the old blocks as it leaves them behind.
void CompactWaiting(WaitingRows& waiting) {
  std::vector<std::string> fresh;
  const auto copy = [&fresh](std::string_view record) {
    const std::uint64_t at = StartRecord(fresh, record.size());
    fresh.back().append(record);
    return at;
  };
  std::size_t rowsKept = 0;
  std::size_t released = 0;
  std::uint64_t oldParent = GoneRow;
  std::uint64_t newParent = GoneRow;
  for (std::size_t number = 0; number < waiting.Rows.size(); ++number) {
    WaitingRow row = waiting.Rows[number];
    if (row.Offset == GoneRow) {
      continue;
    }
    if (row.Parent != oldParent) {
      // Parents come in the order of their rows: nothing before this one is read again.
      for (; released < BlockOf(row.Parent); ++released) {
        std::string().swap(waiting.Blocks[released]);
      }
      oldParent = row.Parent;
      const std::string_view parent = BytesAt(waiting, row.Parent);
      newParent = copy(parent.substr(0, ParentRecordSize(parent)));
    }
    const std::string_view own = BytesAt(waiting, row.Offset);
    row.Offset = copy(own.substr(0, RowRecordSize(own)));
    row.Parent = newParent;
    waiting.Rows[rowsKept++] = row;
  }
  waiting.Rows.resize(rowsKept);
  waiting.Blocks.swap(fresh);
  waiting.LastParent = newParent;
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
  if ((set.Count + 1) * 4 > set.Slots.size() * 3) {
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

void HoldWaiting(WaitingRows& waiting, const InventoryRow& row, std::string_view path) {
  if (waiting.Rows.size() >= FewRows && (waiting.Rows.size() - waiting.Held) * 2 > waiting.Held) {
    CompactWaiting(waiting);
  }
  if ((waiting.Used + 1) * 2 > waiting.Slots.size()) {
    RebuildSlots(waiting);
  }
  if (waiting.LastParent == GoneRow || ParentIn(BytesAt(waiting, waiting.LastParent)) != row.Directory) {
    waiting.LastParent = StartRecord(waiting.Blocks, MostSizeBytes + row.Directory.size());
    PutSize(waiting.Blocks.back(), row.Directory.size());
    waiting.Blocks.back().append(row.Directory);
  }
  WaitingRow held;
  const std::size_t dateCode = DateCode(row);
  held.Offset = StartRecord(waiting.Blocks, MostSizeBytes * 4 + row.Name.size() + row.Attributes.size() +
                                                row.Size.size() + ListedSize(dateCode));
  held.Parent = waiting.LastParent;
  held.Line = row.Line;
  held.Date = row.Date;
  std::string& block = waiting.Blocks.back();
  for (const std::size_t size : {row.Name.size(), row.Attributes.size(), row.Size.size(), dateCode}) {
    PutSize(block, size);
  }
  block.append(row.Name).append(row.Attributes).append(row.Size);
  if (dateCode >= DateAsListed) {
    block.append(row.DateField);
  }
  const std::size_t mask = waiting.Slots.size() - 1;
  std::size_t slot = HomeOf(Key(path), waiting.Slots.size());
  while (waiting.Slots[slot] != 0) {
    slot = (slot + 1) & mask;  // a row taken out keeps its slot: rows after it may have probed past it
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
    if (entry != Tombstone && IsPathOf(TextsOf(waiting, waiting.Rows[entry - 1]), path)) {
      return static_cast<std::int64_t>(entry - 1);
    }
  }
  return -1;
}

void WaitingAt(const WaitingRows& waiting, std::size_t number, HeldDirectory& held) {
  const WaitingRow& row = waiting.Rows[number];
  const RowTexts texts = TextsOf(waiting, row);
  held.Path.assign(texts.Parent).append(1, Backslash).append(texts.Name);
  held.ParentSize = texts.Parent.size();
  held.Attributes.assign(texts.Attributes);
  held.Size.assign(texts.Size);
  if (texts.DayName != 0) {
    const DateText made = MadeDateField(row.Date, texts.DayName);
    held.DateField.assign(made.data(), made.size());
  } else {
    held.DateField.assign(texts.DateField);
  }
  held.Date = row.Date;
  held.Error.clear();
  held.Line = row.Line;
  held.FromHeader = false;
}

void TakeWaiting(WaitingRows& waiting, std::size_t number, HeldDirectory& held) {
  WaitingAt(waiting, number, held);
  waiting.Slots[SlotOfRow(waiting, held.Path, number)] = Tombstone;
  waiting.Rows[number].Offset = GoneRow;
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
  HoldWaiting(rows.Waiting, row, path);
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
    if (row.Offset == GoneRow) {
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
