#pragma once
// The packed MS-DOS date and time a walk carries for each file.

#include <cstdint>
#include <optional>

#include "platform/DateTime.h"

namespace dravell {

// Bits 31-25 year less 1980, 24-21 month, 20-16 day, 15-11 hours,
// 10-5 minutes, 4-0 seconds halved. Empty outside the years 1980 to 2107.
std::optional<uint32_t> PackDosTime(const DateTime& t);
DateTime UnpackDosTime(uint32_t packed);

}  // namespace dravell
