#include "inventory/listed_time.h"

#include <cstring>

#include "grammar/date_field.h"

namespace unclist {

std::int64_t DaysFromCivil(int year, int month, int day) noexcept {
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yearOfEra = y - era * 400;
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

namespace {

constexpr int DaysOfMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The days of the month in the proleptic Gregorian calendar, which the listed times follow.
int DaysInMonth(int year, int month) noexcept {
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return month == 2 && leap ? 29 : DaysOfMonth[month - 1];
}

void PutDigits(char* at, int value, int count) noexcept {
  for (int i = count - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

bool CalendarTime(const ListedDate& date, ListedTime& time) noexcept {
  if (date.Year < 1 || date.Day > DaysInMonth(date.Year, date.Month) || date.Second > 59) {
    return false;
  }
  time = ListedTime{date.Year, date.Month, date.Day, date.Hour, date.Minute, date.Second};
  return true;
}

bool ReadListedTime(std::string_view field, ListedTime& time) noexcept {
  ListedDate date;
  return ReadDateField(field, date) && CalendarTime(date, time);
}

bool IsCalendarField(std::string_view field) noexcept {
  // Only a day from 29 on, second 60 or year 0000 can be out of the calendar: the rest
  // of the field is the form EndsInDateField accepted.
  const bool lateDay = field[10] == '3' || (field[10] == '2' && field[11] == '9');
  const bool secondSixty = field[19] == '6';
  const bool yearZero = field.substr(22, 4) == "0000";
  if (!lateDay && !secondSixty && !yearZero) {
    return true;
  }
  ListedTime time;
  return ReadListedTime(field, time);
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

std::array<char, IsoTimeWidth> IsoTimeOfField(std::string_view field, const ListedDate& date) noexcept {
  // "  Www Mmm dd hh:mm:ss yyyy": the digits as listed, the month's number as read.
  const int month = date.Month;
  std::array<char, IsoTimeWidth> text{};
  std::memcpy(text.data(), field.data() + 22, 4);  // yyyy
  text[4] = '-';
  text[5] = static_cast<char>('0' + month / 10);
  text[6] = static_cast<char>('0' + month % 10);
  text[7] = '-';
  text[8] = field[10] == ' ' ? '0' : field[10];
  text[9] = field[11];
  text[10] = ' ';
  std::memcpy(text.data() + 11, field.data() + 13, 8);  // hh:mm:ss
  return text;
}

}  // namespace unclist
