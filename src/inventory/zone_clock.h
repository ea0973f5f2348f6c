// The zone a listing's times are read in, and the instant each listed wall-clock time
// means there, as UTC text "YYYY-MM-DDTHH:MM:SSZ".
//
// The zone is a name of the tz database (--tz Europe/Berlin: a file under $TZDIR, else
// /usr/share/zoneinfo, that begins as such files do; "UTC" always), or the local zone, as
// the C library reads it for every program of the machine: TZ when it is set (a zone's
// name or a POSIX TZ string such as "CET-1CEST,M3.5.0,M10.5.0/3"), else /etc/localtime.
// --tz takes names only: the C library reads a POSIX TZ string it cannot parse as UTC,
// and says nothing. The zone is made the process's own (TZ), and the C library's
// localtime_r gives its offset from UTC at any instant, years 0001 to 9999 alike.
//
// A wall-clock time W that the zone's clocks showed once is that instant. In the hour a
// change back from summer time shows twice, W is its earlier instant (the offset before
// the change). A time in the gap a change to summer time skips was never shown: it is read
// with the offset before the change, so that 02:30 on a day the clocks go from 02:00 to
// 03:00 is the instant they showed 03:30 (RFC 5545's rule, and Python's zoneinfo with
// fold=0 in both cases). The offsets before and after W are those a day either side of
// it: a zone that changes its offset twice within two days is read as if once.
//
// It is fast as the load needs it: the clock caches each day's offset, asked at the day's
// start and at the next day's; a day whose two offsets agree takes it for all its times,
// and only a day of a change asks the C library for every time.
#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "inventory/listed_time.h"

namespace unclist {

inline constexpr std::size_t UtcTimeWidth = 20;  // "YYYY-MM-DDTHH:MM:SSZ"

struct ZoneClock {
  static constexpr std::size_t Slots = 8192;
  struct Slot {
    std::int64_t Day = INT64_MIN;  // the day's number since 1970-01-01, INT64_MIN while empty
    std::int64_t Offset = 0;       // the zone's offset from UTC all that day, in seconds
    bool Uniform = false;          // the offset is the same at the day's start and end
  };
  std::array<Slot, Slots> Cache{};
  std::string Name;  // the zone's name, as a load records it
};

// Makes zone the process's zone and names it in clock: zone a name of the tz database,
// or "" for the local zone. false, and why in failure, for a name the database does not
// hold.
bool OpenZone(ZoneClock& clock, std::string_view zone, std::string& failure);

// The UNIX seconds of time, a wall-clock time of the zone opened; false when the C
// library cannot give its offset.
bool UtcSeconds(ZoneClock& clock, const ListedTime& time, std::int64_t& seconds) noexcept;

// UtcSeconds and their UtcText in one step: the wall-clock date's digits are the
// instant's when the offset leaves the time in its day, as it mostly does.
bool UtcTextOf(ZoneClock& clock, const ListedTime& time, std::array<char, UtcTimeWidth>& text,
               std::int64_t& seconds) noexcept;

// "YYYY-MM-DDTHH:MM:SSZ" of UNIX seconds; false for an instant outside the years 0001 to
// 9999 (a time of 0001-01-01 east of Greenwich, or of 9999-12-31 west of it).
bool UtcText(std::int64_t seconds, std::array<char, UtcTimeWidth>& text) noexcept;

// The UNIX seconds of "YYYY-MM-DDTHH:MM:SSZ"; false for any other text.
bool ReadUtcText(std::string_view text, std::int64_t& seconds) noexcept;

// The time of "YYYY-MM-DD HH:MM:SS", as an inventory writes a listed time; false for any
// other text, or a date no calendar holds.
bool ReadIsoTime(std::string_view text, ListedTime& time) noexcept;

}  // namespace unclist
