#pragma once

#include <string>

#include "platform/DateTime.h"
#include "platform/Regional.h"

namespace dravell {

// The user's short date, then one blank and the long time unless the time
// of day is exactly 00:00:00. A time the local calendar can't express is
// shown as it is, in UTC and ISO form ("36812-02-20 12:00:00 UTC"), rather
// than as a date it is not.
std::string FormatDateCell(const DateTime& t);

}  // namespace dravell
