/*
 * Rows are packed into a byte string in memory, appended to an unlinked temporary file in batches,
 * and read back in the order they were staged. The calls go StartStagedRows, StageRow for each
 * row, RewindStagedRows, then NextStagedRow until it gives false, when an empty Failure means the
 * plain end. Writing and reading share one descriptor and so one file position, which is why
 * staging must be over before reading starts. CloseStagedRows drops the file together with the
 * counters and the failure text.
 */
#include "inventory/staged_rows.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "command/decimal.h"

namespace unclist {
namespace {

constexpr std::size_t FlushBytes = std::size_t{1} << 20;
constexpr std::size_t ReadBytes = std::size_t{1} << 20;
constexpr char PathSeparator = '\\';

enum Flag : std::uint8_t { HasParentFlag = 1, HasSizeFlag = 2, IsFileFlag = 4 };

// A record stores the index, so 0 stands for a row whose kind text is none of the others.
constexpr std::array<std::string_view, 4> Kinds = {"", "file", "directory", "error"};

// The record's header; its texts follow it in the order of Sizes.
struct RecordHeader {
  std::uint8_t Kind = 0;  // an index into Kinds
  std::uint8_t Flags = 0;
  // Fills the gap before ParentSize, so the header has no padding and its bytes are all set when
  // it is copied out whole.
  std::uint16_t Unused = 0;
  std::uint32_t ParentSize = 0;
  std::uint64_t Size = 0;
  std::uint64_t Line = 0;
  std::array<std::uint32_t, 6> Sizes{};  // below, attributes, error, fault, modified, its instant
};

// The first failure stays; a later one does not replace its text. It reads errno, so it must be
// called before anything else can change that.
bool Fail(StagedRows& rows, std::string_view what) {
  if (rows.Failure.empty()) {
    rows.Failure.assign(what).append(": ").append(std::strerror(errno));
  }
  return false;
}

bool Flush(StagedRows& rows) {
  std::string_view rest = rows.Pending;
  // A write may take only part of the bytes, so the rest is offered again. Pending is cleared only
  // when all of it is out.
  while (!rest.empty()) {
    const ssize_t written = ::write(rows.Descriptor, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return Fail(rows, "cannot write the staged rows");
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  rows.Pending.clear();
  return true;
}

std::uint8_t KindIndex(const InventoryRow& row) {
  const std::string_view kind = KindText(row);
  for (std::size_t i = 1; i < Kinds.size(); ++i) {
    if (Kinds[i] == kind) {
      return static_cast<std::uint8_t>(i);
    }
  }
  return 0;
}

// Reads until at least size bytes are held past Taken; false at the end or on a failure.
bool Hold(StagedRows& rows, std::size_t size) {
  while (rows.Held - rows.Taken < size) {
    // The unread bytes move to the front to make room, which ends the views of the row read
    // before.
    if (rows.Taken > 0) {
      std::memmove(rows.Buffer.data(), rows.Buffer.data() + rows.Taken, rows.Held - rows.Taken);
      rows.Held -= rows.Taken;
      rows.Taken = 0;
    }
    // A record longer than the buffer makes it grow. After this Held is below the buffer's size,
    // so the read asks for at least one byte and a result of 0 can only mean the end.
    if (rows.Buffer.size() < size) {
      rows.Buffer.resize(size);
    }
    const ssize_t got =
        ::read(rows.Descriptor, rows.Buffer.data() + rows.Held, rows.Buffer.size() - rows.Held);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return Fail(rows, "cannot read the staged rows");
    }
    if (got == 0) {
      return false;
    }
    rows.Held += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

bool StartStagedRows(StagedRows& rows, const std::string& directory) {
  CloseStagedRows(rows);
  std::string name = directory.empty() ? std::string(".") : directory;
  name.append("/.unclist-rows.XXXXXX");
  // The X's in name are replaced in place, so the unlink that follows gets the real path. The open
  // descriptor then keeps the file alive.
  rows.Descriptor = ::mkostemp(name.data(), O_CLOEXEC);
  if (rows.Descriptor < 0) {
    return Fail(rows, "cannot make the file of the staged rows");
  }
  (void)::unlink(name.c_str());
  return true;
}

bool StageRow(StagedRows& rows, const InventoryRow& row, bool hasSize, std::uint64_t size) {
  RecordHeader header;
  header.Kind = KindIndex(row);
  header.Line = row.Line;
  std::string_view directory = row.Directory;
  std::string_view name = row.Name;
  // An error row has its whole path in Directory, so the parent is cut from it: "\A\B" gives
  // ParentSize 2 and the name "B". A path without a separator is the root, which has no parent.
  // For other rows Directory is itself the parent.
  if (row.Kind == RowKind::Error) {
    const std::size_t cut = directory.rfind(PathSeparator);
    header.Flags = cut == std::string_view::npos ? 0 : HasParentFlag;
    header.ParentSize = cut == std::string_view::npos ? 0 : static_cast<std::uint32_t>(cut);
    name = {};
  } else {
    header.Flags = HasParentFlag;
    header.ParentSize = static_cast<std::uint32_t>(directory.size());
  }
  if (hasSize) {
    header.Flags |= HasSizeFlag;
    header.Size = size;
  }
  if (row.Kind == RowKind::File && row.InLayout) {
    header.Flags |= IsFileFlag;
  }
  std::array<char, IsoTimeWidth> modified{};
  const bool dated = !row.DateField.empty();
  if (dated) {
    modified = IsoTimeOfField(row.DateField, row.Date);
  }
  std::string fault;
  if (!row.Fault.empty()) {
    fault.assign("line ").append(DecimalDigits(row.Line).View()).append(": ").append(row.Fault);
  }
  // Must equal the bytes appended below: "\A" with the name "f.txt" makes "\A\f.txt", 2 + 1 + 5 =
  // 8. A wrong length would shift every text and record after it.
  const std::size_t below = directory.size() + (row.Kind == RowKind::Error ? 0 : 1 + name.size());
  header.Sizes = {static_cast<std::uint32_t>(below),
                  static_cast<std::uint32_t>(row.Attributes.size()),
                  static_cast<std::uint32_t>(row.Error.size()),
                  static_cast<std::uint32_t>(fault.size()),
                  static_cast<std::uint32_t>(dated ? modified.size() : 0),
                  static_cast<std::uint32_t>(row.ModifiedUtc.size())};
  std::string& out = rows.Pending;
  out.append(reinterpret_cast<const char*>(&header), sizeof(header));
  out.append(directory);
  if (row.Kind != RowKind::Error) {
    out.append(1, PathSeparator).append(name);
  }
  out.append(row.Attributes).append(row.Error).append(fault);
  if (dated) {
    out.append(modified.data(), modified.size());
  }
  out.append(row.ModifiedUtc);
  ++rows.Rows;
  // Most calls only add to Pending, so a failed write shows up at the row that fills the batch or
  // at the rewind.
  return out.size() < FlushBytes || Flush(rows);
}

bool RewindStagedRows(StagedRows& rows) {
  if (!Flush(rows)) {
    return false;
  }
  if (::lseek(rows.Descriptor, 0, SEEK_SET) != 0) {
    return Fail(rows, "cannot read the staged rows");
  }
  rows.Buffer.resize(ReadBytes);
  rows.Taken = 0;
  rows.Held = 0;
  return true;
}

bool NextStagedRow(StagedRows& rows, StagedRow& row) {
  if (!Hold(rows, sizeof(RecordHeader))) {
    return false;
  }
  RecordHeader header;
  std::memcpy(&header, rows.Buffer.data() + rows.Taken, sizeof(header));
  std::size_t texts = 0;
  for (const std::uint32_t size : header.Sizes) {
    texts += size;
  }
  // Nothing has been taken yet, so the size counts the header again. This call may move or
  // reallocate the buffer, hence the pointer into it is formed only afterwards.
  if (!Hold(rows, sizeof(header) + texts)) {
    if (rows.Failure.empty()) {
      // Reaching the end leaves errno unset, and Fail needs one for its text.
      errno = EIO;
      Fail(rows, "the staged rows end inside a row");
    }
    return false;
  }
  const char* at = rows.Buffer.data() + rows.Taken + sizeof(header);
  rows.Taken += sizeof(header) + texts;
  // Each call steps past its text, so the calls below must follow the order of Sizes.
  const auto take = [&at](std::uint32_t size) {
    const std::string_view text(at, size);
    at += size;
    return text;
  };
  row.Below = take(header.Sizes[0]);
  row.Attributes = take(header.Sizes[1]);
  row.Error = take(header.Sizes[2]);
  row.Fault = take(header.Sizes[3]);
  row.Modified = take(header.Sizes[4]);
  row.ModifiedUtc = take(header.Sizes[5]);
  row.ParentSize = header.ParentSize;
  row.HasParent = (header.Flags & HasParentFlag) != 0;
  row.HasSize = (header.Flags & HasSizeFlag) != 0;
  row.IsFile = (header.Flags & IsFileFlag) != 0;
  row.Kind = Kinds[header.Kind < Kinds.size() ? header.Kind : 0];
  row.Size = header.Size;
  row.Line = header.Line;
  return true;
}

void CloseStagedRows(StagedRows& rows) noexcept {
  if (rows.Descriptor >= 0) {
    ::close(rows.Descriptor);
  }
  rows = StagedRows{};
}

}  // namespace unclist
