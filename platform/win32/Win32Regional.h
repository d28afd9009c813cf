#pragma once
// The regional formats of a named locale ("fr-FR", "en-US"), beside the
// user's own that platform/Regional.h gives.

#include <string>

#include "platform/DateTime.h"

namespace dravell {

std::string FormatShortDateIn(const wchar_t* locale, const DateTime& t);
std::string FormatLongTimeIn(const wchar_t* locale, const DateTime& t);

}  // namespace dravell
