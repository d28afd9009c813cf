/*
 * Turns a count of seconds into a UTC date and time by integer arithmetic alone, without the
 * system's calendar functions.
 */
#include "platform/DateTime.h"

namespace dravell {

// Days since 1970-01-01 to a civil date, on 400-year eras: exact for every
// 64-bit count of seconds.
DateTime UtcCalendar(int64_t utcSeconds) {
  int64_t days = utcSeconds / 86400, secs = utcSeconds % 86400;
  // Division rounds towards zero, so -1 gives day 0 and second -1; this makes it day -1, second
  // 86399, or 23:59:59 on 31 December 1969.
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  int64_t dayOfEra = days - era * 146097;
  int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Months are counted from March, which puts the leap day at the end of the year. For day 0,
  // dayOfYear is 306 and mp is 10: January, so the year goes up by one, from 1969 to 1970.
  int64_t mp = (5 * dayOfYear + 2) / 153;
  DateTime t;
  t.day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  t.year = yearOfEra + era * 400 + (t.month <= 2 ? 1 : 0);
  t.hour = static_cast<int>(secs / 3600);
  t.minute = static_cast<int>(secs / 60 % 60);
  t.second = static_cast<int>(secs % 60);
  t.utc = true;
  return t;
}

}  // namespace dravell
