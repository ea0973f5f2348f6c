#include "conversion/listing_converter.h"

#include "conversion/entry_parser.h"
#include "runtime/standard_streams.h"
#include "runtime/text.h"

namespace unclist {
namespace {

constexpr char Backslash = '\\';
constexpr char Space = ' ';
constexpr char FullStop = '.';

}  // namespace

// A line belongs to a class only if it is longer than the class's prefix. The bytes are
// compared one by one: the prefixes are a few bytes long and most lines fail at the first.
LineClass ClassifyLine(std::string_view line) noexcept {
  const std::size_t length = line.size();
  if (length > 1 && line[0] == Backslash) {
    return length > 2 && line[1] == Backslash ? LineClass::ShareHeader : LineClass::DirectoryHeader;
  }
  if (length > 4 && line[0] == Space && line[1] == Space && line[2] == FullStop) {
    if (line[3] == FullStop && line[4] == Space && length > 5) {
      return LineClass::DotEntry;  // "  .. "
    }
    if (line[3] == Space) {
      return LineClass::DotEntry;  // "  . "
    }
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
    const std::string_view line = ReadLine(StandardInput, currentLine);
    IoCheck();
    switch (ClassifyLine(line)) {
      case LineClass::ShareHeader:
        Assign(shareRoot, line);
        Clear(currentDirectory);
        break;
      case LineClass::DirectoryHeader: Assign(currentDirectory, line); break;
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
