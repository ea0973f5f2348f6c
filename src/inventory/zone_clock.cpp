/*
 * Wall-clock times of a zone are turned into UTC seconds and text, and such texts are parsed back.
 * OpenZone comes first: it puts the zone into the process's own TZ setting, which localtime_r then
 * follows, so the zone is shared by the whole process and not held by the clock. UtcSeconds and
 * UtcTextOf look up the day in the clock's cache and settle most times by one subtraction, leaving
 * days on which the offset changes to Resolve. UtcText, ReadUtcText and ReadIsoTime need no zone.
 */
#include "inventory/zone_clock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace unclist {
namespace {

constexpr std::int64_t SecondsADay = 86400;
constexpr std::string_view ZoneDirectory = "/usr/share/zoneinfo";
constexpr std::string_view ZoneFileMagic = "TZif";

// The seconds of time since 1970-01-01 00:00:00 as if it were UTC.
std::int64_t WallSeconds(const ListedTime& time) noexcept {
  const std::int64_t day = DaysFromCivil(time.Year, time.Month, time.Day);
  return day * SecondsADay + static_cast<std::int64_t>(time.Hour) * 3600 +
         static_cast<std::int64_t>(time.Minute) * 60 + time.Second;
}

// The zone's offset from UTC at the instant seconds.
bool OffsetAt(std::int64_t seconds, std::int64_t& offset) noexcept {
  const auto instant = static_cast<std::time_t>(seconds);
  std::tm parts{};
  if (::localtime_r(&instant, &parts) == nullptr) {
    return false;
  }
  offset = parts.tm_gmtoff;
  return true;
}

// The instant of the wall-clock time wall (its seconds as if it were UTC): the earlier of
// two, and for a time in a gap the one of the offset before it.
bool Resolve(std::int64_t wall, std::int64_t& seconds) noexcept {
  std::int64_t before = 0;
  std::int64_t after = 0;
  // Offsets are shorter than a day, so these two probes lie on either side of the instant sought
  // and give the offsets before and after a change near it.
  if (!OffsetAt(wall - SecondsADay, before) || !OffsetAt(wall + SecondsADay, after)) {
    return false;
  }
  const std::int64_t early = wall - before;
  const std::int64_t late = wall - after;
  std::int64_t offset = 0;
  // A candidate counts only if the zone has, at that instant, the offset used to compute it. Take
  // a change from +1h to +2h at 01:00 UTC: 12:00 fails as 11:00 UTC and holds as 10:00 UTC. In the
  // gap, 02:30 fails both ways and becomes 01:30 UTC by the offset before. When clocks go back
  // both hold, and the early one wins.
  const bool earlyShown = OffsetAt(early, offset) && offset == before;
  const bool lateShown = !earlyShown && OffsetAt(late, offset) && offset == after;
  seconds = lateShown ? late : early;
  return true;
}

// The zone's file under the database's directory, when name is one of its zones.
bool IsZoneFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  char magic[4] = {};
  // A directory such as Europe can be opened but not read, so it fails here along with files that
  // lack the magic.
  const ssize_t got = ::read(fd, magic, sizeof magic);
  ::close(fd);
  return got == static_cast<ssize_t>(sizeof magic) && std::string_view(magic, sizeof magic) == ZoneFileMagic;
}

// Whether name is a relative path with no part "..": a zone's name, not a way out of
// the database's directory.
bool IsZoneName(std::string_view name) noexcept {
  // A NUL byte would end the path early at c_str(), so the file checked would not be the one
  // named.
  if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos) {
    return false;
  }
  while (!name.empty()) {
    const std::size_t slash = name.find('/');
    if (name.substr(0, slash) == ".." || name.substr(0, slash).empty()) {
      return false;
    }
    name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
  }
  return true;
}

std::string DatabaseDirectory() {
  // The C library honours TZDIR too, so the check looks where tzset will look.
  const char* directory = std::getenv("TZDIR");
  return directory != nullptr && *directory != '\0' ? std::string(directory) : std::string(ZoneDirectory);
}

// The local zone's name: TZ's, or the zone /etc/localtime links to.
std::string LocalZoneName() {
  const char* tz = std::getenv("TZ");
  if (tz != nullptr) {
    const std::string_view text = tz;
    // A leading colon is only a marker: ":Europe/Berlin" gives "Europe/Berlin". A TZ that is set
    // but empty means UTC, not the system's zone.
    return text.empty() || text == ":" ? "UTC" : std::string(text.starts_with(':') ? text.substr(1) : text);
  }
  char target[4096];
  const ssize_t length = ::readlink("/etc/localtime", target, sizeof target);
  // readlink adds no NUL and cuts silently, so a length that fills the buffer may be a cut path
  // and is not used.
  if (length > 0 && static_cast<std::size_t>(length) < sizeof target) {
    const std::string_view link(target, static_cast<std::size_t>(length));
    constexpr std::string_view Marker = "zoneinfo/";
    const std::size_t at = link.rfind(Marker);
    if (at != std::string_view::npos) {
      return std::string(link.substr(at + Marker.size()));
    }
  }
  return ::access("/etc/localtime", F_OK) == 0 ? "/etc/localtime" : "UTC";
}

// Writes exactly count digits from the right with leading zeros, 7 in two places being "07". The
// value must not be negative, and digits beyond count are dropped.
void PutDigits(char* at, std::int64_t value, int count) noexcept {
  for (int i = count - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

constexpr bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// The value of the digits of text at [at, at + count); false when one is not a digit.
bool Digits(std::string_view text, std::size_t at, std::size_t count, int& value) noexcept {
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!IsDigit(text[i])) {
      return false;
    }
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// Reads "YYYY-MM-DD?HH:MM:SS", the byte between date and time being separator.
bool ReadTimeText(std::string_view text, char separator, ListedTime& time) noexcept {
  // The length is tested first because the fixed positions here and in Digits are read without a
  // check of their own. A longer text passes, so callers test the exact length.
  if (text.size() < IsoTimeWidth || text[4] != '-' || text[7] != '-' || text[10] != separator ||
      text[13] != ':' || text[16] != ':') {
    return false;
  }
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  if (!Digits(text, 0, 4, year) || !Digits(text, 5, 2, month) || !Digits(text, 8, 2, day) ||
      !Digits(text, 11, 2, hour) || !Digits(text, 14, 2, minute) || !Digits(text, 17, 2, second) ||
      month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59) {
    return false;
  }
  ListedDate date;
  date.Year = static_cast<std::uint16_t>(year);
  date.Month = static_cast<std::uint8_t>(month);
  date.Day = static_cast<std::uint8_t>(day);
  date.Hour = static_cast<std::uint8_t>(hour);
  date.Minute = static_cast<std::uint8_t>(minute);
  date.Second = static_cast<std::uint8_t>(second);
  return CalendarTime(date, time);
}

// The day's slot of the cache, filled when it holds another day.
const ZoneClock::Slot& SlotOf(ZoneClock& clock, std::int64_t day) noexcept {
  // The cast makes a day before 1970 a large unsigned number, so the index stays in range. Days
  // that share a slot displace each other.
  ZoneClock::Slot& slot = clock.Cache[static_cast<std::size_t>(day) % ZoneClock::Slots];
  if (slot.Day != day) {
    std::int64_t start = 0;
    std::int64_t end = 0;
    slot.Day = day;
    // The day is uniform when its midnight and the next one have the same offset. Only then does
    // Offset mean anything; for other days callers must go through Resolve.
    slot.Uniform = Resolve(day * SecondsADay, start) && Resolve((day + 1) * SecondsADay, end) &&
                   day * SecondsADay - start == (day + 1) * SecondsADay - end;
    slot.Offset = day * SecondsADay - start;
  }
  return slot;
}

}  // namespace

bool OpenZone(ZoneClock& clock, std::string_view zone, std::string& failure) {
  // The slots hold offsets of the zone used before, so they go even when opening fails.
  clock.Cache.fill(ZoneClock::Slot{});
  if (zone.empty()) {
    // TZ is left as it is here. The name is found separately, and tzset makes the library read the
    // same setting.
    clock.Name = LocalZoneName();
    ::tzset();
    return true;
  }
  const std::string directory = DatabaseDirectory();
  // UTC is accepted without its file, so it works where no database is installed. A refused name
  // leaves the clock's name and TZ unchanged.
  if (zone != "UTC" && (!IsZoneName(zone) || !IsZoneFile(directory + "/" + std::string(zone)))) {
    failure = std::string("no zone of that name in the time zone database (").append(directory).append("): ");
    failure.append(zone).append(" (a name such as Europe/Berlin or America/New_York)");
    return false;
  }
  // localtime_r need not notice a changed TZ by itself, so tzset must follow setenv.
  clock.Name = zone;
  (void)::setenv("TZ", clock.Name.c_str(), 1);
  ::tzset();
  return true;
}

bool UtcSeconds(ZoneClock& clock, const ListedTime& time, std::int64_t& seconds) noexcept {
  const std::int64_t wall = WallSeconds(time);
  const ZoneClock::Slot& slot = SlotOf(clock, DaysFromCivil(time.Year, time.Month, time.Day));
  if (slot.Uniform) {
    seconds = wall - slot.Offset;
    return true;
  }
  return Resolve(wall, seconds);
}

bool UtcTextOf(ZoneClock& clock, const ListedTime& time, std::array<char, UtcTimeWidth>& text,
               std::int64_t& seconds) noexcept {
  const std::int64_t day = DaysFromCivil(time.Year, time.Month, time.Day);
  const ZoneClock::Slot& slot = SlotOf(clock, day);
  // Seconds after midnight UTC of the same date. With an offset of 7200, 10:30 gives 37800 - 7200
  // = 30600, or 08:30, and the date digits can be copied. 01:00 gives -3600, the day before, and
  // takes the longer way below.
  const std::int64_t second = WallSeconds(time) - day * SecondsADay - slot.Offset;
  if (slot.Uniform && second >= 0 && second < SecondsADay) {
    std::memcpy(text.data(), "0000-00-00T00:00:00Z", UtcTimeWidth);
    PutDigits(text.data(), time.Year, 4);
    PutDigits(text.data() + 5, time.Month, 2);
    PutDigits(text.data() + 8, time.Day, 2);
    PutDigits(text.data() + 11, second / 3600, 2);
    PutDigits(text.data() + 14, second / 60 % 60, 2);
    PutDigits(text.data() + 17, second % 60, 2);
    seconds = day * SecondsADay + second;
    return true;
  }
  return UtcSeconds(clock, time, seconds) && UtcText(seconds, text);
}

bool UtcText(std::int64_t seconds, std::array<char, UtcTimeWidth>& text) noexcept {
  // Rounds down, not toward zero: -1 gives day -1 and second 86399, which is 23:59:59 on
  // 1969-12-31.
  const std::int64_t day = (seconds >= 0 ? seconds : seconds - (SecondsADay - 1)) / SecondsADay;
  const std::int64_t second = seconds - day * SecondsADay;
  // The day back to a date: the inverse of DaysFromCivil.
  const std::int64_t z = day + 719468;
  // Years are counted from 1 March, so the leap day comes last, and in eras of 400 years, which
  // have 146097 days. Day 0 gives era 4, year 369 of it, day 306 and month index 10: January,
  // which belongs to the next calendar year, 1970.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t dayOfEra = z - era * 146097;
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  const std::int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  // Four digits hold no other year; text is untouched when this fails.
  if (year < 1 || year > 9999) {
    return false;
  }
  std::memcpy(text.data(), "0000-00-00T00:00:00Z", UtcTimeWidth);
  PutDigits(text.data(), year, 4);
  PutDigits(text.data() + 5, month, 2);
  PutDigits(text.data() + 8, dayOfYear - (153 * monthIndex + 2) / 5 + 1, 2);
  PutDigits(text.data() + 11, second / 3600, 2);
  PutDigits(text.data() + 14, second / 60 % 60, 2);
  PutDigits(text.data() + 17, second % 60, 2);
  return true;
}

bool ReadUtcText(std::string_view text, std::int64_t& seconds) noexcept {
  ListedTime time;
  if (text.size() != UtcTimeWidth || text.back() != 'Z' || !ReadTimeText(text, 'T', time)) {
    return false;
  }
  // The text is already UTC, so its wall-clock seconds are the instant.
  seconds = WallSeconds(time);
  return true;
}

bool ReadIsoTime(std::string_view text, ListedTime& time) noexcept {
  return text.size() == IsoTimeWidth && ReadTimeText(text, ' ', time);
}

}  // namespace unclist
