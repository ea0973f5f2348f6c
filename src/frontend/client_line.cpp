#include "frontend/client_line.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "conversion/listing_converter.h"

namespace unclist {
namespace {

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }
bool IsLetter(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A word of letters only, at least one.
bool IsLetterWord(std::string_view word) noexcept {
  return !word.empty() && std::ranges::all_of(word, IsLetter);
}

// The three bytes at text as one number, to compare with Name("Mon") and the like.
constexpr std::uint32_t Name(const char* text) noexcept {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) << 16U |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8U |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[2]));
}

bool IsDayName(const char* text) noexcept {
  switch (Name(text)) {
    case Name("Mon"):
    case Name("Tue"):
    case Name("Wed"):
    case Name("Thu"):
    case Name("Fri"):
    case Name("Sat"):
    case Name("Sun"): return true;
    default: return false;
  }
}

bool IsMonthName(const char* text) noexcept {
  switch (Name(text)) {
    case Name("Jan"):
    case Name("Feb"):
    case Name("Mar"):
    case Name("Apr"):
    case Name("May"):
    case Name("Jun"):
    case Name("Jul"):
    case Name("Aug"):
    case Name("Sep"):
    case Name("Oct"):
    case Name("Nov"):
    case Name("Dec"): return true;
    default: return false;
  }
}

// Takes the run of digits at the front of text; false when there is none.
bool TakeDigits(std::string_view& text) noexcept {
  std::size_t count = 0;
  while (count < text.size() && IsDigit(text[count])) {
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

bool EndsInDateField(std::string_view line) noexcept {
  if (line.size() < TrailingFieldWidth) {
    return false;
  }
  const char* const d = line.data() + line.size() - TrailingFieldWidth;
  if (d[0] != ' ' || d[1] != ' ' || d[5] != ' ' || d[9] != ' ' || d[12] != ' ' || d[15] != ':' ||
      d[18] != ':' || d[21] != ' ') {
    return false;
  }
  if (!IsDayName(d + 2) || !IsMonthName(d + 6)) {
    return false;
  }
  const bool day = (d[10] == ' ' && d[11] >= '1' && d[11] <= '9') ||
                   ((d[10] == '1' || d[10] == '2') && IsDigit(d[11])) ||
                   (d[10] == '3' && (d[11] == '0' || d[11] == '1'));
  const bool hour =
      ((d[13] == '0' || d[13] == '1') && IsDigit(d[14])) || (d[13] == '2' && d[14] >= '0' && d[14] <= '3');
  const bool minute = d[16] >= '0' && d[16] <= '5' && IsDigit(d[17]);
  const bool second = (d[19] >= '0' && d[19] <= '5' && IsDigit(d[20])) || (d[19] == '6' && d[20] == '0');
  const bool year = IsDigit(d[22]) && IsDigit(d[23]) && IsDigit(d[24]) && IsDigit(d[25]);
  return day && hour && minute && second && year;
}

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
         (IsDigit(line[end]) || (line[end] >= 'A' && line[end] <= 'Z') || line[end] == '_')) {
    ++end;
  }
  if (end == Prefix.size() || line.substr(end, Listing.size()) != Listing) {
    return false;
  }
  status = line.substr(0, end);
  pattern = line.substr(end + Listing.size() - 1);
  return true;
}

ClientLine ClassifyClientLine(std::string_view line) noexcept {
  ClientLine result;
  if (IsClientErrorLine(line, result.StatusWord, result.Pattern)) {
    result.Kind = ClientLineKind::ClientError;
    return result;
  }
  if (IsSummaryLine(line)) {
    result.Kind = ClientLineKind::Summary;
    return result;
  }
  switch (ClassifyLine(line)) {
    case LineClass::ShareHeader: result.Kind = ClientLineKind::ShareHeader; return result;
    case LineClass::DirectoryHeader: result.Kind = ClientLineKind::DirectoryHeader; return result;
    case LineClass::DotEntry: result.Kind = ClientLineKind::PassedOver; return result;
    case LineClass::EntryLine: break;
  }
  if (line.size() <= LeadingFieldWidth + TrailingFieldWidth) {
    result.Kind = ClientLineKind::PassedOver;
    return result;
  }
  result.Entry = ParseEntryLine(line);
  const bool dated = EndsInDateField(line);
  if (line[0] != ' ' || line[1] != ' ') {
    // The line from its first byte, as the rest of a name cut short would be.
    const char* const last = line.data() + line.size() - TrailingFieldWidth;
    const bool cut = dated && InLayout(ScanFromTheRight(line.data(), last));
    result.Kind = ClientLineKind::NotInLayout;
    result.Fault = cut ? LayoutFault::CutName : LayoutFault::ClientMessage;
    return result;
  }
  if (!dated) {
    result.Kind = ClientLineKind::NotInLayout;
    result.Fault = LayoutFault::NoDate;
    return result;
  }
  result.Fault = EntryFault(result.Entry, line.data() + LeadingFieldWidth);
  if (result.Fault != LayoutFault::None) {
    result.Kind = ClientLineKind::NotInLayout;
    return result;
  }
  result.Kind = ClientLineKind::Entry;
  result.DateField = line.substr(line.size() - TrailingFieldWidth);
  return result;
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
