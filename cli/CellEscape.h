#pragma once

#include <string>
#include <string_view>

#include "platform/Path.h"
#include "platform/Utf8.h"

namespace dravell {

// A cell as one safe field of a tab-separated line: "\\", "\t", "\n", "\r"
// for those characters and "\xHH" for every byte outside valid UTF-8.
// In Windows style the text is as Windows writes it ("\" left alone), and
// only what can't be shown so (an unpaired surrogate, a control character)
// becomes U+FFFD; the exact form is --json's path_bytes.
std::string EscapeCell(std::string_view cell, PathStyle style = kHostPathStyle);

// A cell as a person reads it on a terminal, and every message on standard
// error: the text as it is, but every control character (C0, DEL, C1) and
// every byte outside valid UTF-8 as "\xHH" (a C1 control as the two bytes
// of its UTF-8 form). In Windows style, as EscapeCell.
std::string EscapeForTerminal(std::string_view cell, PathStyle style = kHostPathStyle);

// How many columns a terminal gives text made by EscapeForTerminal (one a
// character).
size_t DisplayWidth(std::string_view text);

}  // namespace dravell
