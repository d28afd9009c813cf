#pragma once

#include <string>
#include <string_view>

namespace dravell {

// A cell as one safe field of a tab-separated line: "\\", "\t", "\n", "\r"
// for those characters and "\xHH" for every byte outside valid UTF-8.
std::string EscapeCell(std::string_view cell);

}  // namespace dravell
