#pragma once
// Local time and the user's regional date and time formats.

#include <cstdint>
#include <string>

#include "platform/DateTime.h"

namespace dravell {

// Takes the user's regional date and time formats (on POSIX LC_TIME only;
// every other locale category is left as it is). Called once at start,
// before any other thread: changing the locale is not safe while others
// read it.
void UseRegionalTimeFormats();

// Converts a UTC time to the local calendar; false when it can't.
bool ToLocalTime(int64_t utcSeconds, DateTime& out);

// The offset from UTC, in seconds, of a local date and time; false when
// the local calendar can't say.
bool LocalUtcOffset(const DateTime& local, long& seconds);

// The user's short date format and long time format.
std::string FormatShortDate(const DateTime& t);
std::string FormatLongTime(const DateTime& t);

}  // namespace dravell
