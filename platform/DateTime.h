#pragma once

namespace dravell {

// A calendar date and time of day, already in local time.
struct DateTime {
  int year = 0;
  int month = 0;   // 1..12
  int day = 0;     // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;

  bool operator==(const DateTime& o) const {
    return year == o.year && month == o.month && day == o.day &&
           hour == o.hour && minute == o.minute && second == o.second;
  }
};

}  // namespace dravell
