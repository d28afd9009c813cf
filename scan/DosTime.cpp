/*
 * Packs a date and time into 32 bits and back, the year highest, so that valid later times compare
 * greater. Only the year is range-checked.
 */
#include "scan/DosTime.h"

namespace dravell {

std::optional<uint32_t> PackDosTime(const DateTime& t) {
  if (t.year < 1980 || t.year > 2107) return std::nullopt;
  // Halving drops odd seconds: 37 is stored as 18 and unpacks as 36.
  return static_cast<uint32_t>(t.year - 1980) << 25 | static_cast<uint32_t>(t.month) << 21 |
         static_cast<uint32_t>(t.day) << 16 | static_cast<uint32_t>(t.hour) << 11 |
         static_cast<uint32_t>(t.minute) << 5 | static_cast<uint32_t>(t.second / 2);
}

DateTime UnpackDosTime(uint32_t p) {
  return {static_cast<int>(p >> 25) + 1980, static_cast<int>(p >> 21 & 0xF),
          static_cast<int>(p >> 16 & 0x1F), static_cast<int>(p >> 11 & 0x1F),
          static_cast<int>(p >> 5 & 0x3F),  static_cast<int>(p & 0x1F) * 2};
}

}  // namespace dravell
