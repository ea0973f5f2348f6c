// The time of an entry as the listing gives it, in the 26-byte field that ends an entry
// line ("  Www Mmm dd hh:mm:ss yyyy", the day padded by a space), turned into the forms an
// inventory writes: "YYYY-MM-DD HH:MM:SS" as listed, with no zone, and the UNIX seconds of
// that wall-clock time read in the local time zone (TZ).
//
// Whether a field is of that form is the front end's rule (EndsInDateField); this unit
// only reads the numbers out of a field it accepted, and refuses nothing else. Years run
// from 0000 to 9999, before 1970 and after 2038 alike.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace unclist {

struct ListedTime {
  int Year = 0;    // 0 to 9999
  int Month = 0;   // 1 to 12
  int Day = 0;     // 1 to 31, as listed (not checked against the month)
  int Hour = 0;    // 0 to 23
  int Minute = 0;  // 0 to 59
  int Second = 0;  // 0 to 60
};

inline constexpr std::size_t IsoTimeWidth = 19;  // "YYYY-MM-DD HH:MM:SS"

// Reads field, the 26 bytes of a date field; false when it is not of the form.
bool ReadListedTime(std::string_view field, ListedTime& time) noexcept;

// "YYYY-MM-DD HH:MM:SS", as listed.
std::array<char, IsoTimeWidth> IsoTime(const ListedTime& time) noexcept;

// The UNIX seconds of time read as a wall-clock time in the local time zone, through
// mktime(3) once for each hour met (a zone changes its offset on the hour): a listing's
// times mostly fall in few hours. false when mktime cannot give it.
struct LocalClock {
  static constexpr std::size_t Slots = 1024;
  struct Slot {
    std::int64_t Hour = -1;   // the hour's key (Year, Month, Day, Hour), -1 while empty
    std::int64_t Start = 0;   // the UNIX seconds of that hour's start
    bool Known = false;       // mktime gave Start
  };
  std::array<Slot, Slots> Cache{};
};

bool LocalSeconds(LocalClock& clock, const ListedTime& time, std::int64_t& seconds) noexcept;

}  // namespace unclist
