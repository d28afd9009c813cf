/*
 * Converts between UTC seconds and local calendar fields, and formats dates and times by the
 * environment's locale once UseRegionalTimeFormats has run.
 */
#include <clocale>
#include <ctime>

#include "platform/Regional.h"

namespace dravell {
namespace {

std::tm ToTm(const DateTime& t) {
  std::tm tm{};
  // tm counts years from 1900 and months from 0: March 2024 becomes 124 and 2.
  tm.tm_year = static_cast<int>(t.year - 1900);
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  return tm;
}

std::string Format(const char* format, const DateTime& t) {
  std::tm tm = ToTm(t);
  char buffer[128];
  // strftime returns 0 when the text doesn't fit, which gives an empty string.
  size_t n = std::strftime(buffer, sizeof buffer, format, &tm);
  return std::string(buffer, n);
}

}  // namespace

void UseRegionalTimeFormats() {
  std::setlocale(LC_TIME, "");  // NOLINT(concurrency-mt-unsafe): called at start, before any other thread
}

bool ToLocalTime(int64_t utcSeconds, DateTime& out) {
  std::time_t t = static_cast<std::time_t>(utcSeconds);
  std::tm tm{};
  if (!::localtime_r(&t, &tm)) return false;
  out = {tm.tm_year + int64_t{1900}, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  return true;
}

bool LocalUtcOffset(const DateTime& local, long& seconds) {
  std::tm tm = ToTm(local);
  // -1 makes mktime work out whether daylight saving applies at that local time.
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  std::tm back{};
  if (t == static_cast<std::time_t>(-1) || !::localtime_r(&t, &back)) return false;
  // Seconds east of UTC: 3600 for UTC+1, negative to the west.
  seconds = back.tm_gmtoff;
  return true;
}

std::string FormatShortDate(const DateTime& t) { return Format("%x", t); }
std::string FormatLongTime(const DateTime& t) { return Format("%X", t); }

}  // namespace dravell
