#include "inventory/listed_time.h"

#include <cstring>
#include <ctime>

namespace unclist {
namespace {

constexpr std::size_t FieldWidth = 26;

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// The number written by the digits [at, at + count), or -1 when one is not a digit.
int Number(std::string_view text, std::size_t at, std::size_t count) noexcept {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!IsDigit(text[i])) {
      return -1;
    }
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// 1 to 12 for the month's three letters, 0 for any other.
int MonthNumber(std::string_view name) noexcept {
  constexpr std::string_view Months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  for (std::size_t month = 0; month < 12; ++month) {
    if (Months.substr(month * 3, 3) == name) {
      return static_cast<int>(month) + 1;
    }
  }
  return 0;
}

void PutDigits(char* at, int value, int count) noexcept {
  for (int i = count - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

bool ReadListedTime(std::string_view field, ListedTime& time) noexcept {
  // "  Www Mmm dd hh:mm:ss yyyy": the positions of each part in the field.
  if (field.size() != FieldWidth || field[0] != ' ' || field[1] != ' ' || field[5] != ' ' ||
      field[9] != ' ' || field[12] != ' ' || field[15] != ':' || field[18] != ':' || field[21] != ' ') {
    return false;
  }
  const int month = MonthNumber(field.substr(6, 3));
  const int day = field[10] == ' ' ? Number(field, 11, 1) : Number(field, 10, 2);
  const int hour = Number(field, 13, 2);
  const int minute = Number(field, 16, 2);
  const int second = Number(field, 19, 2);
  const int year = Number(field, 22, 4);
  if (month == 0 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 60 || year < 0) {
    return false;
  }
  time = ListedTime{year, month, day, hour, minute, second};
  return true;
}

std::array<char, IsoTimeWidth> IsoTime(const ListedTime& time) noexcept {
  std::array<char, IsoTimeWidth> text{};
  std::memcpy(text.data(), "0000-00-00 00:00:00", IsoTimeWidth);
  PutDigits(text.data(), time.Year, 4);
  PutDigits(text.data() + 5, time.Month, 2);
  PutDigits(text.data() + 8, time.Day, 2);
  PutDigits(text.data() + 11, time.Hour, 2);
  PutDigits(text.data() + 14, time.Minute, 2);
  PutDigits(text.data() + 17, time.Second, 2);
  return text;
}

bool LocalSeconds(LocalClock& clock, const ListedTime& time, std::int64_t& seconds) noexcept {
  const std::int64_t hour = ((static_cast<std::int64_t>(time.Year) * 13 + time.Month) * 32 + time.Day) * 24 + time.Hour;
  LocalClock::Slot& slot = clock.Cache[static_cast<std::size_t>(hour) % LocalClock::Slots];
  if (slot.Hour != hour) {
    std::tm parts{};
    parts.tm_year = time.Year - 1900;
    parts.tm_mon = time.Month - 1;
    parts.tm_mday = time.Day;
    parts.tm_hour = time.Hour;
    parts.tm_isdst = -1;  // the zone's rule for that date decides
    // mktime gives -1 both for a failure and for the second before 1970 in UTC; tm_wday,
    // which it sets only on success, tells them apart.
    parts.tm_wday = -1;
    const std::time_t start = std::mktime(&parts);
    slot.Hour = hour;
    slot.Known = !(start == static_cast<std::time_t>(-1) && parts.tm_wday == -1);
    slot.Start = slot.Known ? static_cast<std::int64_t>(start) : 0;
  }
  if (!slot.Known) {
    return false;
  }
  seconds = slot.Start + time.Minute * 60 + time.Second;
  return true;
}

}  // namespace unclist
