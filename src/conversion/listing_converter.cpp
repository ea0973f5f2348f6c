#include "conversion/listing_converter.h"

#include <cstring>

#include "grammar/entry_parser.h"
#include "grammar/line_class.h"
#include "runtime/bytes.h"
#include "runtime/standard_streams.h"
#include "runtime/text.h"

namespace unclist {
namespace {

// Records are built by copies of whole chunks of Chunk bytes, which read and write up to
// Chunk - 1 bytes more than asked, in a buffer that holds records of up to RecordCapacity
// bytes; a longer one goes out from its pieces.
constexpr std::size_t Chunk = 16;
constexpr std::size_t RecordCapacity = 16 * BlockSize;

// The path context, and the start of every record it gives, kept assembled.
struct PathContext {
  Text ShareRoot;
  Text CurrentDirectory;
  // ShareRoot + CurrentDirectory + "\\": PrefixLength bytes, assembled at the front of
  // Record whenever they leave room for more (PrefixLength < RecordCapacity).
  std::size_t PrefixLength = 1;
  // A record of up to RecordCapacity bytes, with room behind it for the copies' excess.
  char Record[RecordCapacity + Chunk] = {Backslash};
};

// Assembles the prefix after a directory header: CurrentDirectory and the "\\" behind the
// share root, which stands at the front of Record whenever the whole prefix fits there,
// as AssemblePrefix put it there at the share header (the records are built behind it).
void AssembleDirectory(PathContext& context) noexcept {
  const std::size_t share = context.ShareRoot.Length;
  const std::size_t directory = context.CurrentDirectory.Length;
  context.PrefixLength = share + directory + 1;
  if (context.PrefixLength >= RecordCapacity) {
    return;
  }
  if (directory != 0) {
    std::memcpy(context.Record + share, context.CurrentDirectory.Data, directory);
  }
  context.Record[share + directory] = Backslash;
}

// Assembles the prefix after a share header, with no directory yet.
void AssemblePrefix(PathContext& context) noexcept {
  const std::size_t share = context.ShareRoot.Length;
  if (share != 0 && share < RecordCapacity - 1) {
    std::memcpy(context.Record, context.ShareRoot.Data, share);
  }
  AssembleDirectory(context);
}

// Copies count bytes in whole chunks, one at least.
void CopyInChunks(char* to, const char* from, std::size_t count) noexcept {
  std::memcpy(to, from, Chunk);
  if (count <= Chunk) {
    return;
  }
  std::memcpy(to + Chunk, from + Chunk, Chunk);
  for (std::size_t done = 2 * Chunk; done < count; done += Chunk) {
    std::memcpy(to + done, from + done, Chunk);
  }
}

// Builds the FileRecord of entry behind the assembled prefix, length bytes with its LF,
// which fit the record buffer. The name and the size are views into their entry line,
// before its trailing field of TrailingFieldWidth (> Chunk) bytes, so they may be copied
// in whole chunks.
[[gnu::always_inline]] inline void BuildRecord(PathContext& context, const ParsedEntry& entry,
                                               std::size_t length) noexcept {
  static_assert(TrailingFieldWidth >= Chunk);
  char* const record = context.Record;
  const std::size_t name = entry.EntryName.size();
  const std::size_t bar = context.PrefixLength + name;
  CopyInChunks(record + context.PrefixLength, entry.EntryName.data(), name);
  record[bar] = Bar;
  CopyInChunks(record + bar + 1, entry.SizeText.data(), entry.SizeText.size());
  record[length - 1] = LineFeed;
}

// The FileRecord of entry: the prefix, the name, "|", the size and the LF, written as one
// line. A record that fits the record buffer is built behind the assembled prefix and
// written from there, in pieces of BlockSize bytes when it is longer; a longer one goes
// out from its pieces. A prefix too long to be assembled makes the record longer than the
// buffer.
[[gnu::always_inline]] inline void WriteRecord(PathContext& context, const ParsedEntry& entry) noexcept {
  const std::size_t length = context.PrefixLength + entry.EntryName.size() + entry.SizeText.size() + 2;
  if (length <= BlockSize) {
    BuildRecord(context, entry, length);
    WriteAssembledLine(StandardOutput, context.Record, length);
  } else if (length <= RecordCapacity) {
    BuildRecord(context, entry, length);
    WriteAssembledLongLine(StandardOutput, context.Record, length);
  } else {
    WriteLine(StandardOutput, {View(context.ShareRoot),
                               View(context.CurrentDirectory),
                               {&Backslash, 1},
                               entry.EntryName,
                               {&Bar, 1},
                               entry.SizeText});
  }
}

// ParseEntryLine and WriteRecord for an entry line that the common case does not parse;
// gives whether a record was written.
[[gnu::noinline]] bool WriteRecordOfAnyEntry(PathContext& context, std::string_view line) noexcept {
  const ParsedEntry entry = ParseEntryLine(line);
  if (entry.HasNoEntryText || entry.IsDirectory) {
    return false;
  }
  WriteRecord(context, entry);
  return true;
}

}  // namespace

// Kept out of main so that its frame, and the sites of its IoCheck calls, are its own.
// Every stream operation is followed by IoCheck, called only when IoFailed says a
// failure is pending. IoCheck returns only when none is, which the loop tells the
// compiler after the checks of the two reads, so that ReadLine and the writer drop their
// own test of it (after a record the next test is AtEndOfInput's either way). The hint
// is written out in the loop, without an inline function, so that the instruction after
// the call, the site, is the loop's own in every build (a sanitizer build keeps the
// test).
[[gnu::noinline]] void ListingConverter() {
  PathContext context;
  Text currentLine;
  for (;;) {
    const bool ended = AtEndOfInput(StandardInput);
    if (IoFailed()) {
      IoCheck();
    }
    if (PendingIoError != 0) {
      __builtin_unreachable();  // IoCheck returns only when nothing is pending
    }
    if (ended) {
      return;
    }
    const std::string_view line = ReadLine(StandardInput, currentLine);
    if (IoFailed()) {
      IoCheck();
    }
    if (PendingIoError != 0) {
      __builtin_unreachable();  // IoCheck returns only when nothing is pending
    }
    switch (ClassifyLine(line)) {
      case LineClass::ShareHeader:
        // A header that was gathered across blocks hands its storage over: held once.
        TakeLine(context.ShareRoot, line, currentLine);
        Assign(context.CurrentDirectory, {});  // gives back the storage of a long one
        AssemblePrefix(context);
        break;
      case LineClass::DirectoryHeader:
        TakeLine(context.CurrentDirectory, line, currentLine);
        AssembleDirectory(context);
        break;
      case LineClass::DotEntry: break;
      case LineClass::EntryLine: {
        // The common case apart, so that its result stays in registers.
        ParsedEntry entry;
        if (ParseEntryLineInWindow(line, entry)) {
          if (entry.IsDirectory) {
            break;
          }
          WriteRecord(context, entry);
        } else if (!HoldsEntryText(line) || !WriteRecordOfAnyEntry(context, line)) {
          break;  // an empty line among them
        }
        if (IoFailed()) {
          IoCheck();
        }
        break;
      }
    }
  }
}

}  // namespace unclist
