#include "conversion/listing_converter.h"

#include "conversion/entry_parser.h"
#include "runtime/standard_streams.h"
#include "runtime/text.h"

namespace unclist {
namespace {

// A line belongs to a class only if it is longer than the class's prefix.
bool HasPrefixAndMore(std::string_view line, std::string_view prefix) noexcept {
  return line.size() > prefix.size() && line.starts_with(prefix);
}

}  // namespace

LineClass ClassifyLine(std::string_view line) noexcept {
  if (HasPrefixAndMore(line, "\\\\")) {
    return LineClass::ShareHeader;
  }
  if (HasPrefixAndMore(line, "\\")) {
    return LineClass::DirectoryHeader;
  }
  if (HasPrefixAndMore(line, "  .. ") || HasPrefixAndMore(line, "  . ")) {
    return LineClass::DotEntry;
  }
  return LineClass::EntryLine;
}

// Kept out of main so that its frame, and the sites of its IoCheck calls, are its own.
[[gnu::noinline]] void ListingConverter() {
  Text shareRoot;
  Text currentDirectory;
  Text currentLine;
  for (;;) {
    const bool ended = AtEndOfInput(StandardInput);
    IoCheck();
    if (ended) {
      return;
    }
    ReadLine(StandardInput, currentLine);
    IoCheck();
    const std::string_view line = View(currentLine);
    switch (ClassifyLine(line)) {
      case LineClass::ShareHeader:
        // The header becomes the context by taking the line's storage; the line's
        // next read reuses the old context's.
        Swap(shareRoot, currentLine);
        Clear(currentDirectory);
        break;
      case LineClass::DirectoryHeader: Swap(currentDirectory, currentLine); break;
      case LineClass::DotEntry: break;
      case LineClass::EntryLine: {
        const ParsedEntry entry = ParseEntryLine(line);
        if (entry.IsBlank || entry.IsDirectory) {
          break;
        }
        WriteLine(StandardOutput,
                  {View(shareRoot), View(currentDirectory), "\\", entry.EntryName, "|", entry.SizeText});
        IoCheck();
        break;
      }
    }
  }
}

}  // namespace unclist
