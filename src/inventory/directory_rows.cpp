#include "inventory/directory_rows.h"

#include <algorithm>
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

// The rows of the directories above path that no line named, from the top down.
void WriteParentsNotKnown(DirectoryRows& rows, std::string_view path, std::uint64_t line,
                          const RowSink& sink) {
  for (std::size_t cut = path.find(Backslash, 1); cut != std::string_view::npos;
       cut = path.find(Backslash, cut + 1)) {
    const std::string_view parent = path.substr(0, cut);
    if (rows.Known.insert(Key(parent)).second) {
      WriteHeldDirectory(rows, FromPath(parent, line), sink);
    }
  }
}

}  // namespace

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
  HeldDirectory held = FromEntry(row);
  const auto headed = rows.HeaderOnly.find(held.Path);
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
  if (!rows.Known.insert(Key(held.Path)).second) {
    // A second directory of that path (two names that differ in trailing spaces alone):
    // its row goes as it is, and the table names it.
    WriteHeldDirectory(rows, held, sink);
    return;
  }
  std::string path = held.Path;
  rows.Waiting.emplace(std::move(path), std::move(held));
}

void TakeDirectoryHeader(DirectoryRows& rows, std::string_view header, std::uint64_t line,
                         const RowSink& sink) {
  ReleaseDirectory(rows, sink);
  const std::string_view trimmed = Trimmed(header);
  auto waiting = rows.Waiting.find(std::string(header));
  if (waiting == rows.Waiting.end() && trimmed.size() != header.size()) {
    waiting = rows.Waiting.find(std::string(trimmed));
  }
  if (waiting != rows.Waiting.end()) {
    rows.Current = std::move(waiting->second);
    rows.Waiting.erase(waiting);
    if (rows.Current.Path.size() != header.size()) {
      // The entry line lost the name's trailing spaces; the header has them.
      rows.Known.erase(Key(rows.Current.Path));
      rows.Known.insert(Key(header));
      rows.Current.Path = header;
    }
    rows.HoldsCurrent = true;
    return;
  }
  if (rows.Known.insert(Key(header)).second) {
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
  const auto waiting = rows.Waiting.find(std::string(directory));
  if (waiting != rows.Waiting.end()) {
    HeldDirectory held = std::move(waiting->second);
    rows.Waiting.erase(waiting);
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
  if (!rows.Known.insert(Key(directory)).second) {
    return false;  // its row went already
  }
  HeldDirectory held = FromPath(directory, line);
  held.Error = status;
  rows.HeaderOnly.emplace(trimmed, std::move(held));
  return true;
}

void FinishDirectoryRows(DirectoryRows& rows, const RowSink& sink) {
  ReleaseDirectory(rows, sink);
  std::vector<HeldDirectory> left;
  left.reserve(rows.Waiting.size() + rows.HeaderOnly.size());
  for (auto& [path, held] : rows.Waiting) {
    left.push_back(std::move(held));
  }
  for (auto& [path, held] : rows.HeaderOnly) {
    left.push_back(std::move(held));
  }
  rows.Waiting.clear();
  rows.HeaderOnly.clear();
  std::sort(left.begin(), left.end(),
            [](const HeldDirectory& one, const HeldDirectory& other) { return one.Line < other.Line; });
  for (const HeldDirectory& held : left) {
    if (held.FromHeader) {
      WriteParentsNotKnown(rows, held.Path, held.Line, sink);
    }
    WriteHeldDirectory(rows, held, sink);
  }
}

}  // namespace unclist
