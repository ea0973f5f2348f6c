#include "grammar/date_field.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "runtime/bytes.h"

namespace unclist {
namespace {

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

// The value of the digit c, which is one.
std::uint8_t Digit(char c) noexcept { return static_cast<std::uint8_t>(c - FirstDigit); }

// The value of the two digits at text.
std::uint8_t TwoDigits(const char* text) noexcept {
  return static_cast<std::uint8_t>(Digit(text[0]) * 10 + Digit(text[1]));
}

}  // namespace

int MonthNumber(const char* text) noexcept {
  const std::uint32_t name = Name(text);
  const std::uint32_t slot = Slot(name, MonthMultiplier, MonthBits);
  return MonthNames[slot] == name ? MonthNumbers[slot] : 0;
}

bool ReadDateField(std::string_view field, ListedDate& date) noexcept {
  if (field.size() != DateFieldWidth) {
    return false;
  }
  // "  Www Mmm dd hh:mm:ss yyyy" at d: the numbers' digits with the largest value each may
  // have; then what one digit of a number allows of the other.
  const char* const d = field.data();
  if (!DateFieldFrame(d) || !IsDayName(d + 2)) {
    return false;
  }
  const int month = MonthNumber(d + 6);
  const bool paddedDay = d[10] == Space;
  const bool dayTens = paddedDay || (d[10] >= '1' && d[10] <= '3');
  if (month == 0 || !dayTens || (paddedDay && d[11] == FirstDigit) || (d[10] == '3' && d[11] > '1') ||
      (d[13] == '2' && d[14] > '3') || (d[19] == '6' && d[20] != FirstDigit)) {
    return false;
  }
  date.Year = static_cast<std::uint16_t>(TwoDigits(d + 22) * 100 + TwoDigits(d + 24));
  date.Month = static_cast<std::uint8_t>(month);
  date.Day = paddedDay ? Digit(d[11]) : TwoDigits(d + 10);
  date.Hour = TwoDigits(d + 13);
  date.Minute = TwoDigits(d + 16);
  date.Second = TwoDigits(d + 19);
  return true;
}

}  // namespace unclist
