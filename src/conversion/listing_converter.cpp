#include "conversion/listing_converter.h"

#include <cstring>

#include "conversion/entry_parser.h"
#include "runtime/standard_streams.h"
#include "runtime/text.h"

namespace unclist {
namespace {

constexpr char Backslash = '\\';
constexpr char Bar = '|';
constexpr char LineFeed = '\n';

// The path context, and the start of every record it gives, kept assembled.
struct PathContext {
  Text ShareRoot;
  Text CurrentDirectory;
  // ShareRoot + CurrentDirectory + "\" at the front of Record, PrefixLength bytes, when
  // they leave room for more; PrefixLength == BlockSize when they do not, and the
  // records are then written from their pieces.
  std::size_t PrefixLength = 1;
  char Record[BlockSize] = {Backslash};
};

void AssemblePrefix(PathContext& context) noexcept {
  const std::size_t share = context.ShareRoot.Length;
  const std::size_t directory = context.CurrentDirectory.Length;
  if (share + directory + 1 >= BlockSize) {
    context.PrefixLength = BlockSize;
    return;
  }
  if (share != 0) {
    std::memcpy(context.Record, context.ShareRoot.Data, share);
  }
  if (directory != 0) {
    std::memcpy(context.Record + share, context.CurrentDirectory.Data, directory);
  }
  context.Record[share + directory] = Backslash;
  context.PrefixLength = share + directory + 1;
}

// Copies count bytes in whole chunks of Chunk bytes: up to Chunk - 1 bytes more are read
// and written than asked.
constexpr std::size_t Chunk = 16;
void CopyInChunks(char* to, const char* from, std::size_t count) noexcept {
  for (std::size_t done = 0; done < count; done += Chunk) {
    std::memcpy(to + done, from + done, Chunk);
  }
}

// The FileRecord of entry: the assembled prefix, the name, "|", the size and the LF,
// written as one line. The name and the size are views into their entry line, before its
// trailing field of TrailingFieldWidth (> Chunk) bytes, so they may be copied in whole
// chunks when the record buffer has room for the excess.
void WriteRecord(PathContext& context, const ParsedEntry& entry) noexcept {
  const std::size_t name = entry.EntryName.size();
  const std::size_t size = entry.SizeText.size();
  const std::size_t at = context.PrefixLength;
  char* const record = context.Record;
  if (size <= Chunk && at + name + 1 + Chunk <= BlockSize) {
    CopyInChunks(record + at, entry.EntryName.data(), name);
    record[at + name] = Bar;
    std::memcpy(record + at + name + 1, entry.SizeText.data(), Chunk);
    record[at + name + 1 + size] = LineFeed;
    WriteAssembledLine(StandardOutput, record, at + name + size + 2);
    return;
  }
  if (name + size + 2 <= BlockSize - at) {
    std::memcpy(record + at, entry.EntryName.data(), name);
    record[at + name] = Bar;
    std::memcpy(record + at + name + 1, entry.SizeText.data(), size);
    record[at + name + 1 + size] = LineFeed;
    WriteAssembledLine(StandardOutput, record, at + name + size + 2);
    return;
  }
  WriteLine(StandardOutput, {View(context.ShareRoot), View(context.CurrentDirectory), "\\", entry.EntryName,
                             "|", entry.SizeText});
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
        Clear(context.CurrentDirectory);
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
