/*
 * Builds a date cell's text, in a fixed layout when `utc` is set, otherwise from the regional
 * formats, leaving out a time of exactly midnight.
 */
#include "search/DateCell.h"

#include <cstdio>

namespace dravell {

std::string FormatDateCell(const DateTime& t) {
  if (t.utc) {
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d:%02d UTC",
                  static_cast<long long>(t.year), t.month, t.day, t.hour, t.minute, t.second);
    return text;
  }
  std::string cell = FormatShortDate(t);
  if (t.hour != 0 || t.minute != 0 || t.second != 0) cell += ' ' + FormatLongTime(t);
  return cell;
}

}  // namespace dravell
