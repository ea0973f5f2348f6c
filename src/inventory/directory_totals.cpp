/*
 * Turns a stream of inventory rows into per-directory totals while keeping only a hash table and a
 * block cache in memory. StartDirectoryTotals opens two scratch files and makes the root,
 * AddToDirectoryTotals counts rows into fixed-size records, SumDirectoryTotals adds children into
 * parents, and WriteDirectoryTotals hands out the finished rows, in that order. NumberOf maps a
 * path to its number and Record maps a number to its cached bytes, and the counting goes through
 * both. The first failure of a file stays in Failure, and the later steps then do nothing or
 * return false.
 */
#include "inventory/directory_totals.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace unclist {
namespace {

constexpr std::size_t BlockRecords = 256;  // 32 KiB a block
constexpr std::size_t CacheBlocks = 128;   // 4 MiB of blocks
// A power of two, which Grow keeps by doubling: the probes wrap with a mask of size - 1, which
// reaches every slot only for such sizes.
constexpr std::size_t FirstSlots = 1024;
constexpr char PathSeparator = '\\';
constexpr char Zero = '0';
constexpr char Nine = '9';
constexpr std::size_t UtcWidth = 20;  // YYYY-MM-DDTHH:MM:SSZ

// Records go to the file as raw memory, so this size is the file's stride; with 128 bytes, 256
// records make exactly one 32 KiB block.
static_assert(sizeof(DirectoryRecord) == 128);

// Keeps the first failure only, since later ones tend to follow from it. It reads errno, so call
// it before anything else can change that; the false it returns lets a caller fail in one
// expression.
bool Fail(DirectoryTotals& totals, std::string_view what) {
  if (totals.Failure.empty()) {
    totals.Failure.assign(what).append(": ").append(std::strerror(errno));
  }
  return false;
}

// A file of the totals in directory, unlinked at once.
int OpenScratch(const std::string& directory) {
  std::string name = directory.empty() ? std::string(".") : directory;
  name.append("/.unclist-totals.XXXXXX");
  // mkostemp writes the chosen characters over the X's in name, so the unlink below sees the real
  // file name.
  const int descriptor = ::mkostemp(name.data(), O_CLOEXEC);
  if (descriptor >= 0) {
    (void)::unlink(name.c_str());
  }
  return descriptor;
}

// pwrite may take fewer bytes than asked, so the loop goes on from where it stopped and retries
// after a signal. A write of no bytes counts as a failure, or the loop might never end. Size 0, as
// for the root's path, succeeds without a call.
bool WriteAt(int descriptor, const void* data, std::size_t size, std::uint64_t offset) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::pwrite(descriptor, bytes, size, static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return false;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
    offset += static_cast<std::uint64_t>(written);
  }
  return true;
}

// Reads size bytes at offset; bytes past the end of the file read as zeros.
bool ReadAt(int descriptor, void* data, std::size_t size, std::uint64_t offset) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = ::pread(descriptor, bytes, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return false;
    }
    // A block is first read before it was ever written: record 256 opens block 1, which reaches
    // the file only when it is evicted. Its records must then start as zeros.
    if (got == 0) {
      std::memset(bytes, 0, size);
      return true;
    }
    bytes += got;
    size -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return true;
}

std::uint64_t HashOf(std::string_view path) noexcept {
  std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
  for (const char byte : path) {
    hash = (hash ^ static_cast<unsigned char>(byte)) * 1099511628211ULL;
  }
  // 0 marks an empty slot in Hashes, so no path may hash to it.
  return hash == 0 ? 1 : hash;
}

// The record of number, in its block of the cache.
DirectoryRecord* Record(DirectoryTotals& totals, std::uint32_t number) {
  const auto index = static_cast<std::int64_t>(number / BlockRecords);
  // Each block has one possible place in the cache. Record 33000 is in block 128, which shares
  // place 0 with block 0, at position 232. So the pointer returned holds only until the next call
  // of Record, which may evict its block: copy the record, or finish with it, first.
  TotalsBlock& block = totals.Cache[static_cast<std::size_t>(index) % CacheBlocks];
  if (block.Index != index) {
    constexpr std::size_t Bytes = BlockRecords * sizeof(DirectoryRecord);
    // The old block must reach the file before its buffer is read over. A place not used yet is
    // not dirty, so nothing is written for its index of -1.
    if (block.Dirty && !WriteAt(totals.RecordFile, block.Records.data(), Bytes,
                                static_cast<std::uint64_t>(block.Index) * Bytes)) {
      Fail(totals, "cannot write the directory totals");
      return nullptr;
    }
    block.Records.resize(BlockRecords);
    if (!ReadAt(totals.RecordFile, block.Records.data(), Bytes, static_cast<std::uint64_t>(index) * Bytes)) {
      // The buffer may be partly overwritten by now, so it must not pass for the old block or the
      // new one.
      block.Index = -1;
      Fail(totals, "cannot read the directory totals");
      return nullptr;
    }
    block.Index = index;
  }
  block.Dirty = true;  // the caller may write the record
  return &block.Records[number % BlockRecords];
}

// The first slot of hash in a table of mask + 1 slots: its bits mixed, since the low bits
// of FNV-1a come from the low bits of the path's bytes alone.
std::size_t HomeOf(std::uint64_t hash, std::size_t mask) noexcept {
  constexpr std::uint64_t Mix = 0x9E3779B97F4A7C15ULL;
  const std::uint64_t mixed = hash * Mix;
  // The multiplication carries the differences between hashes upwards, while the mask keeps low
  // bits, so the high half is folded down first.
  return static_cast<std::size_t>(mixed ^ (mixed >> 32)) & mask;
}

void Grow(DirectoryTotals& totals) {
  std::vector<std::uint64_t> hashes(totals.Hashes.size() * 2, 0);
  std::vector<std::uint32_t> numbers(hashes.size(), 0);
  const std::size_t mask = hashes.size() - 1;
  for (std::size_t i = 0; i < totals.Hashes.size(); ++i) {
    if (totals.Hashes[i] == 0) {
      continue;
    }
    std::size_t slot = HomeOf(totals.Hashes[i], mask);
    // The hashes in the table are distinct, so looking for an empty slot is enough. The wider mask
    // gives entries new places, and a slot number found before a Grow means nothing after it.
    while (hashes[slot] != 0) {
      slot = (slot + 1) & mask;
    }
    hashes[slot] = totals.Hashes[i];
    numbers[slot] = totals.Numbers[i];
  }
  totals.Hashes.swap(hashes);
  totals.Numbers.swap(numbers);
}

// The slot of hash: its own, or the empty one it would take.
std::size_t SlotOf(const DirectoryTotals& totals, std::uint64_t hash) {
  const std::size_t mask = totals.Hashes.size() - 1;
  std::size_t slot = HomeOf(hash, mask);
  // Ends because NumberOf keeps at least a quarter of the slots empty.
  while (totals.Hashes[slot] != 0 && totals.Hashes[slot] != hash) {
    slot = (slot + 1) & mask;
  }
  return slot;
}

// The number of the directory at path below the share ("" the root, else "\A\B"), made
// with the directories above it when new: its parent the first parentSize bytes of path,
// or (npos) up to its last backslash; false after a failure of the files.
bool NumberOf(DirectoryTotals& totals, std::string_view path, std::uint32_t& number,
              std::size_t parentSize = std::string_view::npos) {
  const std::uint64_t hash = HashOf(path);
  std::size_t slot = SlotOf(totals, hash);
  // A directory already known keeps the parent it was first given; parentSize matters only when
  // the path is new.
  if (totals.Hashes[slot] != 0) {
    number = totals.Numbers[slot];
    return true;
  }
  std::uint32_t parent = 0;
  std::uint32_t depth = 0;
  if (!path.empty()) {
    const std::size_t cut = parentSize != std::string_view::npos ? parentSize : path.rfind(PathSeparator);
    // The parent is made first, so its number is the smaller one, as AddSubtrees needs. "\A\B" is
    // cut to "\A", and that to "", the root, which StartDirectoryTotals has made; a path without a
    // backslash goes under the root too.
    if (!NumberOf(totals, path.substr(0, cut == std::string_view::npos ? 0 : cut), parent)) {
      return false;
    }
    DirectoryRecord* above = Record(totals, parent);
    if (above == nullptr) {
      return false;
    }
    // Reached only when the path is new, so a directory named by several rows is counted once in
    // its parent.
    ++above->Subdirectories;
    depth = above->Depth + 1;
    // Grows before the table would be more than three quarters full: with 1024 slots, the 768th
    // directory still fits (3072 against 3072) and the 769th doubles the table.
    if ((static_cast<std::size_t>(totals.Count) + 1) * 4 > totals.Hashes.size() * 3) {
      Grow(totals);
    }
    // Looked up again, since making the parent may have taken the slot found above, and Grow moves
    // them all.
    slot = SlotOf(totals, hash);
  }
  number = totals.Count++;
  totals.Hashes[slot] = hash;
  totals.Numbers[slot] = number;
  DirectoryRecord* record = Record(totals, number);
  if (record == nullptr) {
    return false;
  }
  *record = DirectoryRecord{};
  record->PathOffset = totals.PathBytes;
  record->PathSize = static_cast<std::uint32_t>(path.size());
  record->Parent = parent;
  record->Depth = depth;
  if (!WriteAt(totals.PathFile, path.data(), path.size(), totals.PathBytes)) {
    return Fail(totals, "cannot write the directory totals");
  }
  totals.PathBytes += path.size();
  return true;
}

// "YYYY-MM-DDTHH:MM:SSZ" as YYYYMMDDHHMMSS; 0 for text not of that form.
std::uint64_t TimeNumber(std::string_view utc) noexcept {
  constexpr std::array<std::size_t, 14> Digits = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18};
  if (utc.size() != UtcWidth || utc[4] != '-' || utc[7] != '-' || utc[10] != 'T' || utc[13] != ':' ||
      utc[16] != ':' || utc[19] != 'Z') {
    return 0;
  }
  std::uint64_t number = 0;
  for (const std::size_t at : Digits) {
    if (utc[at] < Zero || utc[at] > Nine) {
      return 0;
    }
    number = number * 10 + static_cast<std::uint64_t>(utc[at] - Zero);
  }
  return number;
}

// The reverse of TimeNumber, filled from the last digit back. 0 comes out as a time of all zeros,
// so a caller must test for "no time" itself.
std::array<char, UtcWidth> TimeText(std::uint64_t number) noexcept {
  std::array<char, UtcWidth> text = {'0', '0', '0', '0', '-', '0', '0', '-', '0', '0',
                                     'T', '0', '0', ':', '0', '0', ':', '0', '0', 'Z'};
  constexpr std::array<std::size_t, 14> Digits = {18, 17, 15, 14, 12, 11, 9, 8, 6, 5, 3, 2, 1, 0};
  for (const std::size_t at : Digits) {
    text[at] = static_cast<char>(Zero + static_cast<char>(number % 10));
    number /= 10;
  }
  return text;
}

void AddFile(DirectoryTotals& totals, const InventoryRow& row) {
  std::uint32_t number = totals.LastNumber;
  // Consecutive files of one directory skip the path lookup. HasLast is needed because an empty
  // LastParent is also the share root's path.
  if (!totals.HasLast || totals.LastParent != row.Directory) {
    if (!NumberOf(totals, row.Directory, number)) {
      return;
    }
    totals.LastParent.assign(row.Directory);
    totals.LastNumber = number;
    totals.HasLast = true;
  }
  DirectoryRecord* record = Record(totals, number);
  if (record == nullptr) {
    return;
  }
  std::uint64_t size = 0;
  // A file whose size RowSize does not accept is still counted, with 0 bytes.
  if (!RowSize(row.Size, size)) {
    size = 0;
  }
  ++record->Files;
  // The directory's own files go into its subtree figures here, because AddSubtrees adds only what
  // comes from its children.
  ++record->SubtreeFiles;
  record->Bytes += size;
  record->SubtreeBytes += size;
  const std::uint64_t time = TimeNumber(row.ModifiedUtc);
  // The bytes are counted already but go to no age class, and so end up in BytesUndated.
  if (time == 0) {
    return;
  }
  record->Newest = record->Newest == 0 || time > record->Newest ? time : record->Newest;
  record->Oldest = record->Oldest == 0 || time < record->Oldest ? time : record->Oldest;
  // A time equal to a limit falls in the younger class: for a listing of 2024-05-06T00:00:00Z, a
  // file of 2023-05-06T00:00:00Z is within the year.
  if (time >= totals.YearAgo) {
    record->WithinYear += size;
  } else if (time >= totals.ThreeYearsAgo) {
    record->OneToThreeYears += size;
  } else {
    record->OverThreeYears += size;
  }
}

void AddDirectory(DirectoryTotals& totals, std::string_view path, std::size_t parentSize,
                  std::string_view error, bool unlisted) {
  std::uint32_t number = 0;
  if (!NumberOf(totals, path, number, parentSize) || !unlisted) {
    return;
  }
  DirectoryRecord* record = Record(totals, number);
  if (record == nullptr) {
    return;
  }
  record->Unlisted = 1;
  // The status word is appended to the paths file, after whatever path or word was written last. A
  // second error row for the directory points the record at its own word.
  record->ErrorOffset = totals.PathBytes;
  record->ErrorSize = static_cast<std::uint32_t>(error.size());
  if (!WriteAt(totals.PathFile, error.data(), error.size(), totals.PathBytes)) {
    Fail(totals, "cannot write the directory totals");
    return;
  }
  totals.PathBytes += error.size();
}

// Adds each subtree into its parent's, from the last directory to the first.
bool AddSubtrees(DirectoryTotals& totals) {
  // The test comes before the decrement: with a Count of 3 the body sees 2, then 1. The root, 0,
  // is left out, having no parent. Every child has a larger number than its parent, so a
  // directory's subtree is complete when its turn comes. Run this once only, as another pass would
  // add the subtrees again.
  for (std::uint32_t number = totals.Count; number-- > 1;) {
    const DirectoryRecord* found = Record(totals, number);
    if (found == nullptr) {
      return false;
    }
    // A copy, since fetching the parent may evict the child's block.
    const DirectoryRecord child = *found;
    DirectoryRecord* parent = Record(totals, child.Parent);
    if (parent == nullptr) {
      return false;
    }
    parent->SubtreeFiles += child.SubtreeFiles;
    parent->SubtreeBytes += child.SubtreeBytes;
    // The 1 is the child itself, which its own count leaves out.
    parent->SubtreeDirectories += child.SubtreeDirectories + 1;
    if (child.Newest != 0) {
      parent->Newest = parent->Newest == 0 || child.Newest > parent->Newest ? child.Newest : parent->Newest;
      parent->Oldest = parent->Oldest == 0 || child.Oldest < parent->Oldest ? child.Oldest : parent->Oldest;
    }
    parent->WithinYear += child.WithinYear;
    parent->OneToThreeYears += child.OneToThreeYears;
    parent->OverThreeYears += child.OverThreeYears;
  }
  return totals.Failure.empty();
}

bool ReadText(DirectoryTotals& totals, std::string& text, std::uint64_t offset, std::uint32_t size) {
  text.resize(size);
  return ReadAt(totals.PathFile, text.data(), size, offset) ||
         Fail(totals, "cannot read the directory totals");
}

bool IsLeapYear(int year) noexcept { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

std::string UtcYearsBefore(std::string_view utc, int years) {
  const std::uint64_t number = TimeNumber(utc);
  if (number == 0) {
    return {};
  }
  constexpr std::uint64_t YearUnit = 10000000000ULL;  // YYYY of YYYYMMDDHHMMSS
  constexpr std::uint64_t DayUnit = 1000000ULL;
  const auto year = static_cast<int>(number / YearUnit);
  std::uint64_t rest = number % YearUnit;
  const int earlier = year - years;
  const auto monthDay = rest / DayUnit;
  // 2024-02-29T12:00:00Z less one year: the month and day read 229, 2023 is no leap year, so 301
  // replaces them and the result is 2023-03-01T12:00:00Z. Less four years it stays 29 February, in
  // 2020.
  if (monthDay == 229 && !IsLeapYear(earlier)) {
    rest = 301 * DayUnit + rest % DayUnit;
  }
  const std::array<char, UtcWidth> text =
      TimeText(static_cast<std::uint64_t>(earlier < 0 ? 0 : earlier) * YearUnit + rest);
  return {text.data(), text.size()};
}

bool StartDirectoryTotals(DirectoryTotals& totals, std::string_view share, std::string_view listedUtc,
                          const std::string& directory) {
  CloseDirectoryTotals(totals);
  totals.Share.assign(share);
  totals.YearAgo = TimeNumber(UtcYearsBefore(listedUtc, 1));
  totals.ThreeYearsAgo = TimeNumber(UtcYearsBefore(listedUtc, 3));
  totals.RecordFile = OpenScratch(directory);
  // The second file is not tried after the first failed, so one test covers both and errno is
  // still that of the call that failed.
  totals.PathFile = totals.RecordFile < 0 ? -1 : OpenScratch(directory);
  if (totals.PathFile < 0) {
    return Fail(totals, "cannot make the files of the directory totals");
  }
  totals.Hashes.assign(FirstSlots, 0);
  totals.Numbers.assign(FirstSlots, 0);
  totals.Cache.resize(CacheBlocks);
  std::uint32_t root = 0;
  // The root must be the first directory made: number 0 is taken for the root when subtrees are
  // added and rows written. It also gives a share without rows its one row.
  return NumberOf(totals, "", root);
}

void AddToDirectoryTotals(DirectoryTotals& totals, const InventoryRow& row) {
  // After the sum the table of paths is empty and cannot be searched. After a failure rows are
  // dropped silently, and SumDirectoryTotals then returns false.
  if (totals.RecordFile < 0 || totals.Summed || !totals.Failure.empty()) {
    return;
  }
  // Tested before InLayout, so an error row counts whatever that flag says.
  if (row.Kind == RowKind::Error) {
    AddDirectory(totals, row.Directory, std::string_view::npos, row.Error, true);
    return;
  }
  if (!row.InLayout) {
    return;
  }
  if (row.Kind == RowKind::File) {
    AddFile(totals, row);
    return;
  }
  std::string path(row.Directory);
  path.append(1, PathSeparator).append(row.Name);
  // The parent's size is passed because the name may hold a backslash: "B\C" in "\A" belongs to
  // "\A", while the last backslash would give "\A\B".
  AddDirectory(totals, path, row.Directory.size(), {}, false);
}

bool SumDirectoryTotals(DirectoryTotals& totals) {
  if (totals.RecordFile < 0 || !totals.Failure.empty() || !AddSubtrees(totals)) {
    return false;
  }
  totals.Summed = true;
  // No path is looked up any more: the table of paths goes before the rows are written.
  std::vector<std::uint64_t>().swap(totals.Hashes);
  std::vector<std::uint32_t>().swap(totals.Numbers);
  return true;
}

bool WriteDirectoryTotals(DirectoryTotals& totals, const DirectoryTotalsSink& sink) {
  if (!totals.Summed || !totals.Failure.empty()) {
    return false;
  }
  std::string path;
  std::string below;
  std::string error;
  for (std::uint32_t number = 0; number < totals.Count; ++number) {
    const DirectoryRecord* found = Record(totals, number);
    if (found == nullptr) {
      return false;
    }
    const DirectoryRecord record = *found;
    if (!ReadText(totals, below, record.PathOffset, record.PathSize) ||
        !ReadText(totals, error, record.ErrorOffset, record.ErrorSize)) {
      return false;
    }
    path.assign(totals.Share).append(below);
    const std::array<char, UtcWidth> newest = TimeText(record.Newest);
    const std::array<char, UtcWidth> oldest = TimeText(record.Oldest);
    DirectoryTotalsRow row;
    row.Share = totals.Share;
    row.Path = path;
    row.Parent =
        number == 0 ? std::string_view() : std::string_view(path).substr(0, path.rfind(PathSeparator));
    row.Depth = record.Depth;
    row.Files = record.Files;
    row.Bytes = record.Bytes;
    row.Subdirectories = record.Subdirectories;
    row.SubtreeFiles = record.SubtreeFiles;
    row.SubtreeBytes = record.SubtreeBytes;
    row.SubtreeDirectories = record.SubtreeDirectories;
    if (record.Newest != 0) {
      row.NewestUtc = std::string_view(newest.data(), newest.size());
      row.OldestUtc = std::string_view(oldest.data(), oldest.size());
    }
    row.BytesWithinYear = record.WithinYear;
    row.BytesOneToThreeYears = record.OneToThreeYears;
    row.BytesOverThreeYears = record.OverThreeYears;
    // What no age class took: 100 bytes with 60, 30 and 0 in the classes leave 10. It cannot go
    // below zero, as each size put in a class was added to SubtreeBytes too.
    row.BytesUndated =
        record.SubtreeBytes - record.WithinYear - record.OneToThreeYears - record.OverThreeYears;
    row.Unlisted = record.Unlisted != 0;
    row.Error = error;
    // Failure stays empty when the sink stops the writing, which tells the caller this case from a
    // failure of the files.
    if (!sink(row)) {
      return false;
    }
  }
  return true;
}

void CloseDirectoryTotals(DirectoryTotals& totals) noexcept {
  if (totals.RecordFile >= 0) {
    ::close(totals.RecordFile);
  }
  if (totals.PathFile >= 0) {
    ::close(totals.PathFile);
  }
  // The fresh value sets both descriptors back to -1, so closing twice, or before any start, does
  // no harm.
  totals = DirectoryTotals{};
}

}  // namespace unclist
