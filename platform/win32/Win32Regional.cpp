// Local time as Windows gives it for a file's listing, and the user's
// regional short-date and long-time formats (never the C runtime's).
#include <windows.h>

#include "platform/Regional.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32Regional.h"

namespace dravell {
namespace {

SYSTEMTIME ToSystemTime(const DateTime& t) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(t.year);
  st.wMonth = static_cast<WORD>(t.month);
  st.wDay = static_cast<WORD>(t.day);
  st.wHour = static_cast<WORD>(t.hour);
  st.wMinute = static_cast<WORD>(t.minute);
  st.wSecond = static_cast<WORD>(t.second);
  return st;
}

// Checked before ToSystemTime: outside these years Windows refuses the date, and a year too large
// for a WORD would be cut to a different one.
bool Representable(const DateTime& t) { return t.year >= 1601 && t.year <= 30827; }

}  // namespace

void UseRegionalTimeFormats() {}  // Windows reads them at every call

bool ToLocalTime(int64_t utcSeconds, DateTime& out) {
  constexpr int64_t kFrom1601 = 11644473600LL, kMax = 910692730085LL;  // FILETIME's range
  // Tested before the sum, which could otherwise go negative and wrap as unsigned; at kMax the
  // ticks still fit below 2^63. Zero, the start of 1970, gives 116444736000000000 ticks.
  if (utcSeconds < -kFrom1601 || utcSeconds > kMax) return false;
  uint64_t ticks = static_cast<uint64_t>(utcSeconds + kFrom1601) * 10000000ULL;
  FILETIME utc{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)}, local;
  SYSTEMTIME st;
  // The shift applied is the one in force now, not the one at that date.
  if (!::FileTimeToLocalFileTime(&utc, &local) || !::FileTimeToSystemTime(&local, &st)) return false;
  out = {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
  return true;
}

bool LocalUtcOffset(const DateTime& local, long& seconds) {
  if (!Representable(local)) return false;
  SYSTEMTIME st = ToSystemTime(local), utc;
  FILETIME a, b;
  // The null zone means the machine's current one; its daylight saving rule is applied for the
  // given date, so the offset is that date's own.
  if (!::TzSpecificLocalTimeToSystemTime(nullptr, &st, &utc) || !::SystemTimeToFileTime(&st, &a) ||
      !::SystemTimeToFileTime(&utc, &b))
    return false;
  auto ticks = [](const FILETIME& f) { return static_cast<int64_t>(uint64_t(f.dwHighDateTime) << 32 | f.dwLowDateTime); };
  // Local minus UTC, so positive east of Greenwich: 14:00 local for 12:00 UTC gives 7200.
  seconds = static_cast<long>((ticks(a) - ticks(b)) / 10000000);
  return true;
}

std::string FormatShortDateIn(const wchar_t* locale, const DateTime& t) {
  if (!Representable(t)) return {};
  SYSTEMTIME st = ToSystemTime(t);
  wchar_t text[128];
  // The count includes the terminating null, hence n - 1 below; zero means failure and yields an
  // empty string.
  int n = ::GetDateFormatEx(locale, DATE_SHORTDATE, &st, nullptr, text, 128, nullptr);
  return n > 0 ? Narrow({text, static_cast<size_t>(n - 1)}) : std::string();
}

std::string FormatLongTimeIn(const wchar_t* locale, const DateTime& t) {
  if (!Representable(t)) return {};
  SYSTEMTIME st = ToSystemTime(t);
  wchar_t text[128];
  // With no flags and no format string, the locale's own time format is used, seconds included.
  int n = ::GetTimeFormatEx(locale, 0, &st, nullptr, text, 128);
  return n > 0 ? Narrow({text, static_cast<size_t>(n - 1)}) : std::string();
}

std::string FormatShortDate(const DateTime& t) { return FormatShortDateIn(LOCALE_NAME_USER_DEFAULT, t); }
std::string FormatLongTime(const DateTime& t) { return FormatLongTimeIn(LOCALE_NAME_USER_DEFAULT, t); }

}  // namespace dravell
