// Date field: the 26 bytes that end an entry line, "  Www Mmm dd hh:mm:ss yyyy" (the day
// padded by a space), checked and read in one pass.
//
// The form is the grammar's: two spaces, a day name, a month name, the day, the time of
// day (seconds up to 60) and a four-digit year, each number no larger than its place
// allows. Whether the calendar holds the date (a day past its month's end, 29 February of
// a common year, second 60, year 0000) is not the form's question; the numbers are kept
// as listed for whoever asks it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace unclist {

inline constexpr std::size_t DateFieldWidth = 26;

// The numbers of a date field of the form, as listed.
struct ListedDate {
  std::uint16_t Year = 0;   // 0 to 9999
  std::uint8_t Month = 0;   // 1 to 12
  std::uint8_t Day = 0;     // 1 to 31
  std::uint8_t Hour = 0;    // 0 to 23
  std::uint8_t Minute = 0;  // 0 to 59
  std::uint8_t Second = 0;  // 0 to 60
};

// The number of the month whose three-letter name ("Jan" to "Dec", as the date field
// gives it) begins at text, 1 to 12; 0 for any other three bytes.
int MonthNumber(const char* text) noexcept;

// Whether field, DateFieldWidth bytes, is a date field of the form (its day name
// included); its numbers in date when it is, date untouched when it is not.
bool ReadDateField(std::string_view field, ListedDate& date) noexcept;

// Whether the last DateFieldWidth bytes of line are a date field; its numbers in date
// when they are.
inline bool EndsInDateField(std::string_view line, ListedDate& date) noexcept {
  return line.size() >= DateFieldWidth && ReadDateField(line.substr(line.size() - DateFieldWidth), date);
}

inline bool EndsInDateField(std::string_view line) noexcept {
  ListedDate date;
  return EndsInDateField(line, date);
}

}  // namespace unclist
