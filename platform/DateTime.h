#pragma once

#include <cstdint>

namespace dravell {

// A calendar date and time of day, in local time unless `utc` says that
// the local calendar could not express it.
struct DateTime {
  int64_t year = 0;
  int month = 0;   // 1..12
  int day = 0;     // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  bool utc = false;

  bool operator==(const DateTime& o) const {
    return year == o.year && month == o.month && day == o.day && hour == o.hour &&
           minute == o.minute && second == o.second && utc == o.utc;
  }
};

// The proleptic Gregorian calendar in UTC, for any number of seconds.
DateTime UtcCalendar(int64_t utcSeconds);

}  // namespace dravell
