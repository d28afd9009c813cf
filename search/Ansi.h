#pragma once

#include <string>
#include <string_view>

namespace dravell {

// Windows-1252 text to UTF-8, one character for every byte (the five
// bytes the code page leaves undefined become the C1 controls of the same
// value, as Windows maps them).
std::string AnsiToUtf8(std::string_view bytes);
// The same, appended to `out`; and the length it would append.
void AppendAnsiAsUtf8(std::string& out, std::string_view bytes);
size_t Utf8LengthOfAnsi(std::string_view bytes);

}  // namespace dravell
