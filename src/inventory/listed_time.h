// The time of an entry as the listing gives it, in the 26-byte field that ends an entry
// line ("  Www Mmm dd hh:mm:ss yyyy", the day padded by a space), turned into the forms an
// inventory writes: "YYYY-MM-DD HH:MM:SS" as listed, with no zone, and the day's number
// that the zone's clock (zone_clock.h) reads it by.
//
// Whether a field is of that form, and its numbers, are the grammar's (grammar/date_field.h,
// read once as the front end classifies a line); this unit refuses a date no calendar
// holds (a day past its month's end, 29 February of a common year, second 60, year 0000),
// which is never stored as a time. Years run from 0001 to 9999, before 1970 and after 2038
// alike.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "grammar/date_field.h"

namespace unclist {

struct ListedTime {
  int Year = 0;    // 1 to 9999
  int Month = 0;   // 1 to 12
  int Day = 0;     // 1 to the month's last day
  int Hour = 0;    // 0 to 23
  int Minute = 0;  // 0 to 59
  int Second = 0;  // 0 to 59
};

inline constexpr std::size_t IsoTimeWidth = 19;  // "YYYY-MM-DD HH:MM:SS"

// The time of date, a date field's numbers as the grammar read them; false when the
// calendar does not hold it.
bool CalendarTime(const ListedDate& date, ListedTime& time) noexcept;

// Reads field, the 26 bytes of a date field; false when it is not of the form or not a
// date of the calendar.
bool ReadListedTime(std::string_view field, ListedTime& time) noexcept;

// Whether a date field that EndsInDateField accepted is a date of the calendar, as
// ReadListedTime says, in a few compares for the common field.
bool IsCalendarField(std::string_view field) noexcept;

// "YYYY-MM-DD HH:MM:SS", as listed.
std::array<char, IsoTimeWidth> IsoTime(const ListedTime& time) noexcept;

// The same, its digits copied from field, a date field of the grammar's form, and its
// month's number taken from date, the field's numbers as the grammar read them: the month's
// name is not looked up again.
std::array<char, IsoTimeWidth> IsoTimeOfField(std::string_view field, const ListedDate& date) noexcept;

// The number of the day y-m-d since 1970-01-01, for any day of the month up to 31: a day
// past the month's end counts into the next month, as mktime counts it.
std::int64_t DaysFromCivil(int year, int month, int day) noexcept;

}  // namespace unclist
