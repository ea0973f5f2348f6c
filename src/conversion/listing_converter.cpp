#include "conversion/listing_converter.h"

#include <cstring>

#include "conversion/entry_parser.h"
#include "runtime/bytes.h"
#include "runtime/standard_streams.h"
#include "runtime/text.h"

namespace unclist {
namespace {

// The path context, and the start of every record it gives, kept assembled.
struct PathContext {
  Text ShareRoot;
  Text CurrentDirectory;
  // ShareRoot + CurrentDirectory + "\": PrefixLength bytes, assembled at the front of
  // Record whenever they leave room for more (PrefixLength < BlockSize).
  std::size_t PrefixLength = 1;
  char Record[BlockSize] = {Backslash};
};

void AssemblePrefix(PathContext& context) noexcept {
  const std::size_t share = context.ShareRoot.Length;
  const std::size_t directory = context.CurrentDirectory.Length;
  context.PrefixLength = share + directory + 1;
  if (context.PrefixLength >= BlockSize) {
    return;
  }
  if (share != 0) {
    std::memcpy(context.Record, context.ShareRoot.Data, share);
  }
  if (directory != 0) {
    std::memcpy(context.Record + share, context.CurrentDirectory.Data, directory);
  }
  context.Record[share + directory] = Backslash;
}

// Copies count bytes from from to to. When room (how many bytes from to on may be written)
// leaves space for it, the copy is made in whole chunks of Chunk bytes, reading and
// writing up to Chunk - 1 bytes more than asked; otherwise exactly count bytes.
constexpr std::size_t Chunk = 16;
void CopyInChunks(char* to, const char* from, std::size_t count, std::size_t room) noexcept {
  if (count + Chunk > room) {
    std::memcpy(to, from, count);
    return;
  }
  for (std::size_t done = 0; done < count; done += Chunk) {
    std::memcpy(to + done, from + done, Chunk);
  }
}

// The FileRecord of entry: the prefix, the name, "|", the size and the LF, written as one
// line. A record that fits the record buffer is built behind the assembled prefix; the
// name and the size are views into their entry line, before its trailing field of
// TrailingFieldWidth (> Chunk) bytes, so they may be copied in whole chunks. A longer
// record goes out from its pieces.
void WriteRecord(PathContext& context, const ParsedEntry& entry) noexcept {
  const std::size_t name = entry.EntryName.size();
  const std::size_t size = entry.SizeText.size();
  std::size_t at = context.PrefixLength;
  if (at + name + size + 2 > BlockSize) {
    WriteLine(StandardOutput, {View(context.ShareRoot),
                               View(context.CurrentDirectory),
                               {&Backslash, 1},
                               entry.EntryName,
                               {&Bar, 1},
                               entry.SizeText});
    return;
  }
  char* const record = context.Record;
  CopyInChunks(record + at, entry.EntryName.data(), name, BlockSize - at);
  at += name;
  record[at++] = Bar;
  CopyInChunks(record + at, entry.SizeText.data(), size, BlockSize - at);
  at += size;
  record[at++] = LineFeed;
  WriteAssembledLine(StandardOutput, record, at);
}

}  // namespace

// Kept out of main so that its frame, and the sites of its IoCheck calls, are its own.
// Every stream operation is followed by IoCheck, called only when IoFailed says a
// failure is pending.
[[gnu::noinline]] void ListingConverter() {
  PathContext context;
  Text currentLine;
  for (;;) {
    const bool ended = AtEndOfInput(StandardInput);
    if (IoFailed()) {
      IoCheck();
    }
    if (ended) {
      return;
    }
    const std::string_view line = ReadLine(StandardInput, currentLine);
    if (IoFailed()) {
      IoCheck();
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
        AssemblePrefix(context);
        break;
      case LineClass::DotEntry: break;
      case LineClass::EntryLine: {
        const ParsedEntry entry = ParseEntryLine(line);
        if (entry.HasNoEntryText || entry.IsDirectory) {
          break;
        }
        WriteRecord(context, entry);
        if (IoFailed()) {
          IoCheck();
        }
        break;
      }
    }
  }
}

}  // namespace unclist
