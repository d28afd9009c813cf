#pragma once

#include <string>
#include <string_view>

#include "platform/Utf8.h"

namespace dravell {

// A cell as one safe field of a tab-separated line: "\\", "\t", "\n", "\r"
// for those characters and "\xHH" for every byte outside valid UTF-8.
std::string EscapeCell(std::string_view cell);

// A cell as a person reads it on a terminal: the text as it is, but every
// control character (C0, DEL, C1) and every byte outside valid UTF-8 as
// "\xHH" (a C1 control as the two bytes of its UTF-8 form).
std::string EscapeForTerminal(std::string_view cell);


// How many columns a terminal gives text made by EscapeForTerminal (one a
// character).
size_t DisplayWidth(std::string_view text);

}  // namespace dravell
