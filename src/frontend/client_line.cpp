#include "frontend/client_line.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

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

// The names as a table open by a multiplicative hash of the packed three bytes: a name is
// one of them when the slot its hash picks holds it. Slots no name picks hold a value that
// no three bytes pack to. The multipliers were found by trying odd numbers in turn.
constexpr std::uint32_t NoName = 0xFFFFFFFFU;
constexpr std::uint32_t DayMultiplier = 39671U;
constexpr unsigned DayBits = 3;
constexpr std::uint32_t MonthMultiplier = 2942285U;
constexpr unsigned MonthBits = 4;

constexpr std::uint32_t Slot(std::uint32_t name, std::uint32_t multiplier, unsigned bits) noexcept {
  return (name * multiplier) >> (32U - bits);
}

template <std::size_t Size, typename Names>
constexpr std::array<std::uint32_t, Size> NameTable(const Names& names, std::uint32_t multiplier,
                                                    unsigned bits) noexcept {
  std::array<std::uint32_t, Size> table{};
  table.fill(NoName);
  for (const char* name : names) {
    table[Slot(Name(name), multiplier, bits)] = Name(name);
  }
  return table;
}

constexpr std::array<const char*, 7> Days = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<const char*, 12> Months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr auto DayNames = NameTable<std::size_t{1} << DayBits>(Days, DayMultiplier, DayBits);
constexpr auto MonthNames = NameTable<std::size_t{1} << MonthBits>(Months, MonthMultiplier, MonthBits);
// Each month's number, 1 to 12, in the slot its name picks in MonthNames.
constexpr std::array<std::uint8_t, std::size_t{1} << MonthBits> MonthNumberTable() noexcept {
  std::array<std::uint8_t, std::size_t{1} << MonthBits> numbers{};
  std::uint8_t number = 0;
  for (const char* month : Months) {
    numbers[Slot(Name(month), MonthMultiplier, MonthBits)] = ++number;
  }
  return numbers;
}
constexpr auto MonthNumbers = MonthNumberTable();

bool IsDayName(const char* text) noexcept {
  const std::uint32_t name = Name(text);
  return DayNames[Slot(name, DayMultiplier, DayBits)] == name;
}

#if defined(__SSE2__)
// The lanes of a 16-byte block, one bit each, from lane 0 up.
constexpr unsigned Lanes(std::initializer_list<unsigned> lanes) noexcept {
  unsigned mask = 0;
  for (const unsigned lane : lanes) {
    mask |= 1U << lane;
  }
  return mask;
}
#endif

// Whether the 26 bytes at d have the gaps and colons of a date field, and digits where
// its numbers are, none above the largest its place allows (the tens of the day, the
// hour, the minute and the second at most 3, 2, 5 and 6): the bytes [0, 16) and
// [10, 26) as two blocks where SSE2 is there.
bool DateFieldFrame(const char* d) noexcept {
#if defined(__SSE2__)
  const __m128i front = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
  const __m128i back = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 10));
  // front: d[0], d[1], d[5], d[9], d[12] spaces, d[15] a colon.
  const __m128i frontWant = _mm_setr_epi8(' ', ' ', 0, 0, 0, ' ', 0, 0, 0, ' ', 0, 0, ' ', 0, 0, ':');
  constexpr unsigned FrontLanes = Lanes({0, 1, 5, 9, 12, 15});
  // back, lane i for d[10 + i]: d[18] a colon, d[21] a space; the digits of the day's
  // units, hh, mm, ss and yyyy with their largest values (d[10], a space or a digit,
  // is the caller's).
  const __m128i backWant = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, ':', 0, 0, ' ', 0, 0, 0, 0);
  constexpr unsigned BackLanes = Lanes({8, 11});
  const __m128i largest = _mm_setr_epi8(0, 9, 0, 2, 9, 0, 5, 9, 0, 6, 9, 0, 9, 9, 9, 9);
  constexpr unsigned DigitLanes = Lanes({1, 3, 4, 6, 7, 9, 10, 12, 13, 14, 15});
  const __m128i values = _mm_sub_epi8(back, _mm_set1_epi8('0'));
  const auto frontHits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(front, frontWant)));
  const auto backHits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(back, backWant)));
  const auto digitHits =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(values, largest), values)));
  return (frontHits & FrontLanes) == FrontLanes && (backHits & BackLanes) == BackLanes &&
         (digitHits & DigitLanes) == DigitLanes;
#else
  const auto digitUpTo = [](char c, char largest) { return c >= '0' && c <= largest; };
  return d[0] == ' ' && d[1] == ' ' && d[5] == ' ' && d[9] == ' ' && d[12] == ' ' && d[15] == ':' &&
         d[18] == ':' && d[21] == ' ' && digitUpTo(d[11], '9') && digitUpTo(d[13], '2') &&
         digitUpTo(d[14], '9') && digitUpTo(d[16], '5') && digitUpTo(d[17], '9') && digitUpTo(d[19], '6') &&
         digitUpTo(d[20], '9') && digitUpTo(d[22], '9') && digitUpTo(d[23], '9') && digitUpTo(d[24], '9') &&
         digitUpTo(d[25], '9');
#endif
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

int MonthNumber(const char* text) noexcept {
  const std::uint32_t name = Name(text);
  const std::uint32_t slot = Slot(name, MonthMultiplier, MonthBits);
  return MonthNames[slot] == name ? MonthNumbers[slot] : 0;
}

bool EndsInDateField(std::string_view line) noexcept {
  if (line.size() < TrailingFieldWidth) {
    return false;
  }
  // "  Www Mmm dd hh:mm:ss yyyy" at d: the numbers' digits with the largest value each may
  // have; then what one digit of a number allows of the other.
  const char* const d = line.data() + line.size() - TrailingFieldWidth;
  if (!DateFieldFrame(d) || !IsDayName(d + 2) || MonthNumber(d + 6) == 0) {
    return false;
  }
  const bool dayTens = d[10] == ' ' || (d[10] >= '1' && d[10] <= '3');
  return dayTens && (d[10] != ' ' || d[11] != '0') && (d[10] != '3' || d[11] <= '1') &&
         (d[13] != '2' || d[14] <= '3') && (d[19] != '6' || d[20] == '0');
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
    if (own || !EndsInDateField(line) ||
        EntryFault(result.Entry, line.data() + LeadingFieldWidth) != LayoutFault::None) {
      result.Kind = ClientLineKind::PassedOver;
      return;
    }
    result.PassedOverByUnclist = true;
    result.Kind = ClientLineKind::Entry;
    result.DateField = line.substr(line.size() - TrailingFieldWidth);
    return;
  }
  const bool dated = EndsInDateField(line);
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
