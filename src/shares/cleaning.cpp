/*
 * Cuts a client's output into lines as it arrives, drops error and detail lines, and passes the
 * rest on while counting entries. StartCleaning comes first, CleanBytes once per block, and
 * FinishCleaning last; the unfinished line and the state of a split line end live in ShareCleaning
 * between calls.
 */
#include "shares/cleaning.h"

#include <charconv>

#include "command/command.h"

#include "conversion/entry_parser.h"
#include "conversion/listing_converter.h"

namespace unclist {

bool IsShareRoot(std::string_view text) noexcept {
  if (!text.starts_with("\\\\")) {
    return false;
  }
  text.remove_prefix(2);
  // The root is written as a line of its own, so a line end inside it would split that line.
  if (text.find_first_of("\r\n") != std::string_view::npos) {
    return false;
  }
  const std::size_t slash = text.find('\\');
  return slash != 0 && slash != std::string_view::npos && slash + 1 < text.size() &&
         text.find('\\', slash + 1) == std::string_view::npos;
}

void StartCleaning(ShareCleaning& cleaning, const std::string& root, std::string& out) {
  cleaning.Root = root;
  out.append(root).append("\n");
}

namespace {
void Line(ShareCleaning& cleaning, std::string_view line, std::string& out) {
  ++cleaning.Counts.Lines;
  if (line.starts_with("NT_STATUS_")) {
    ++cleaning.Counts.ClientErrors;
    Message({cleaning.Root, ": ", line});
    return;
  }
  if (line.starts_with("\t\t")) {
    return;
  }
  out.append(line).append("\n");
  if (ClassifyLine(line) == LineClass::EntryLine) {
    const ParsedEntry entry = ParseEntryLine(line);
    // Such a line has already gone to out but counts as no entry.
    if (entry.HasNoEntryText) {
      return;
    }
    ++cleaning.Counts.Entries;
    if (entry.IsDirectory) {
      ++cleaning.Counts.Directories;
    } else {
      ++cleaning.Counts.Files;
      // from_chars leaves size unchanged on failure, so a size that cannot be read or does not fit
      // adds 0.
      std::uint64_t size = 0;
      std::from_chars(entry.SizeText.data(), entry.SizeText.data() + entry.SizeText.size(), size);
      cleaning.Counts.FileBytes += size;
    }
  }
}
}  // namespace

void CleanBytes(ShareCleaning& cleaning, std::string_view bytes, std::string& out) {
  for (const char byte : bytes) {
    if (byte == '\n' || byte == '\r') {
      // The LF of a CR LF pair ends no second line, even when the pair is split between two calls.
      if (byte == '\n' && cleaning.AfterCr) {
        cleaning.AfterCr = false;
        continue;
      }
      cleaning.AfterCr = byte == '\r';
      Line(cleaning, cleaning.Held, out);
      cleaning.Held.clear();
    } else {
      cleaning.AfterCr = false;
      cleaning.Held += byte;
    }
  }
}

void FinishCleaning(ShareCleaning& cleaning, std::string& out) {
  // Output that ended with a line end leaves nothing held, so no empty line is added.
  if (!cleaning.Held.empty()) {
    Line(cleaning, cleaning.Held, out);
    cleaning.Held.clear();
  }
}

}  // namespace unclist
