#pragma once

#include <string>

#include "platform/DateTime.h"

namespace dravell {

// Takes the user's regional date and time formats (LC_TIME only; every
// other locale category is left as it is).
void UseRegionalTimeFormats();

// The user's short date, then one blank and the long time unless the time
// of day is exactly 00:00:00.
std::string FormatDateCell(const DateTime& t);

}  // namespace dravell
