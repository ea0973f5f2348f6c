#include "frontend/client_line.h"

#include <algorithm>
#include <cstddef>

#include "grammar/line_class.h"
#include "runtime/bytes.h"

namespace unclist {
namespace {

bool IsLetter(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A word of letters only, at least one.
bool IsLetterWord(std::string_view word) noexcept {
  return !word.empty() && std::ranges::all_of(word, IsLetter);
}

// Takes the run of digits at the front of text; false when there is none.
bool TakeDigits(std::string_view& text) noexcept {
  std::size_t count = 0;
  while (count < text.size() && IsDecimalDigit(text[count])) {
    ++count;
  }
  text.remove_prefix(count);
  return count != 0;
}

bool Take(std::string_view& text, std::string_view word) noexcept {
  if (!text.starts_with(word)) {
    return false;
  }
  text.remove_prefix(word.size());
  return true;
}

// Whether entry, as the parser split an entry text, is in the layout: a name, a gap, an
// attribute word of letters only, a gap, the size digits.
bool InLayout(const ParsedEntry& entry) noexcept {
  const std::string_view attribute = entry.AttributeText;
  if (entry.SizeText.empty() || attribute.empty() || entry.EntryName.empty()) {
    return false;
  }
  const char* const attributeEnd = attribute.data() + attribute.size();
  const char* const nameEnd = entry.EntryName.data() + entry.EntryName.size();
  if (attributeEnd == entry.SizeText.data() || nameEnd == attribute.data()) {
    return false;
  }
  return IsLetterWord(attribute);
}

// Why an indented, dated line is not in the layout; None when it is.
LayoutFault EntryFault(const ParsedEntry& entry, const char* first) noexcept {
  if (InLayout(entry)) {
    return LayoutFault::None;
  }
  const std::string_view size = entry.SizeText;
  if (size.empty()) {
    return LayoutFault::NoSize;
  }
  const char* const sizeStart = size.data();
  if (sizeStart == first || sizeStart[-1] != ' ') {
    return LayoutFault::NoSpaceBeforeSize;
  }
  // Spaces, a word of letters, a gap, the size: all but the name.
  if (IsLetterWord(entry.AttributeText) && entry.EntryName.empty()) {
    return LayoutFault::NoName;
  }
  return LayoutFault::NoAttributeWord;
}

}  // namespace

bool IsSummaryLine(std::string_view line) noexcept {
  return Take(line, "\t\t") && TakeDigits(line) && Take(line, " blocks of size ") && TakeDigits(line) &&
         Take(line, ". ") && TakeDigits(line) && line == " blocks available";
}

bool IsClientErrorLine(std::string_view line, std::string_view& status, std::string_view& pattern) noexcept {
  constexpr std::string_view Prefix = "NT_STATUS_";
  constexpr std::string_view Listing = " listing \\";
  if (!line.starts_with(Prefix)) {
    return false;
  }
  std::size_t end = Prefix.size();
  while (end < line.size() &&
         (IsDecimalDigit(line[end]) || (line[end] >= 'A' && line[end] <= 'Z') || line[end] == '_')) {
    ++end;
  }
  if (end == Prefix.size() || line.substr(end, Listing.size()) != Listing) {
    return false;
  }
  status = line.substr(0, end);
  pattern = line.substr(end + Listing.size() - 1);
  return true;
}

void ClassifyClientLine(std::string_view line, ClientLine& result) noexcept {
  // Both of the client's own lines begin with a byte no entry line begins with.
  const char first = line.empty() ? ' ' : line[0];
  if (first == 'N' && IsClientErrorLine(line, result.StatusWord, result.Pattern)) {
    result.Kind = ClientLineKind::ClientError;
    return;
  }
  if (first == '\t' && IsSummaryLine(line)) {
    result.Kind = ClientLineKind::Summary;
    return;
  }
  bool dotted = false;
  switch (ClassifyLine(line)) {
    case LineClass::ShareHeader: result.Kind = ClientLineKind::ShareHeader; return;
    case LineClass::DirectoryHeader: result.Kind = ClientLineKind::DirectoryHeader; return;
    case LineClass::DotEntry: dotted = true; break;
    case LineClass::EntryLine: break;
  }
  if (!HoldsEntryText(line)) {
    result.Kind = ClientLineKind::PassedOver;
    return;
  }
  result.Entry = ParseEntryLine(line);
  if (dotted) {
    // unclist passes every such line over. Only "." and ".." alone, as directories, are
    // the listing's own entries (one in five lines of a listing: told by the name alone);
    // a line in the layout with any other name is a real file or directory whose name
    // begins with ". " or ".. ".
    const std::string_view name = result.Entry.EntryName;
    const bool own = name.size() <= 2 && (name == "." || name == "..") && result.Entry.IsDirectory;
    if (own || !EndsInDateField(line, result.Date) ||
        EntryFault(result.Entry, line.data() + LeadingFieldWidth) != LayoutFault::None) {
      result.Kind = ClientLineKind::PassedOver;
      return;
    }
    result.PassedOverByUnclist = true;
    result.Kind = ClientLineKind::Entry;
    result.Dated = true;
    result.DateField = line.substr(line.size() - TrailingFieldWidth);
    return;
  }
  const bool dated = EndsInDateField(line, result.Date);
  result.Dated = dated;
  if (line[0] != ' ' || line[1] != ' ') {
    // The line from its first byte, as the rest of a name cut short would be.
    const char* const last = line.data() + line.size() - TrailingFieldWidth;
    const bool cut = dated && InLayout(ScanFromTheRight(line.data(), last));
    result.Kind = ClientLineKind::NotInLayout;
    result.Fault = cut ? LayoutFault::CutName : LayoutFault::ClientMessage;
    return;
  }
  if (!dated) {
    result.Kind = ClientLineKind::NotInLayout;
    result.Fault = LayoutFault::NoDate;
    return;
  }
  result.Fault = EntryFault(result.Entry, line.data() + LeadingFieldWidth);
  if (result.Fault != LayoutFault::None) {
    result.Kind = ClientLineKind::NotInLayout;
    return;
  }
  result.Kind = ClientLineKind::Entry;
  result.DateField = line.substr(line.size() - TrailingFieldWidth);
}

std::string_view LayoutFaultReason(LayoutFault fault) noexcept {
  switch (fault) {
    case LayoutFault::None: return "in the layout of a listing";
    case LayoutFault::ClientMessage:
      return "neither a header nor an indented entry line: a message of the client?";
    case LayoutFault::CutName:
      return "not indented, but ends like an entry line: the rest of a name that holds a line end?";
    case LayoutFault::NoDate: return "no date of the form \"Www Mmm dd hh:mm:ss yyyy\" in its last 26 bytes";
    case LayoutFault::NoSize: return "no size digits before the date";
    case LayoutFault::NoSpaceBeforeSize: return "no space before the size digits";
    case LayoutFault::NoName: return "no name before the attribute word";
    case LayoutFault::NoAttributeWord: return "no attribute word of letters only before the size";
  }
  return "";
}

}  // namespace unclist
