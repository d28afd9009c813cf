#include "search/DateCell.h"

#include <clocale>
#include <ctime>

namespace dravell {
namespace {

std::string Format(const char* format, const std::tm& tm) {
  char buffer[128];
  size_t n = std::strftime(buffer, sizeof buffer, format, &tm);
  return std::string(buffer, n);
}

}  // namespace

void UseRegionalTimeFormats() { std::setlocale(LC_TIME, ""); }

std::string FormatDateCell(const DateTime& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  std::string cell = Format("%x", tm);
  if (t.hour != 0 || t.minute != 0 || t.second != 0) cell += ' ' + Format("%X", tm);
  return cell;
}

}  // namespace dravell
