#pragma once
// The one door between the program's text (UTF-8) and Windows' (UTF-16).
// Lossless both ways: a name holding an unpaired surrogate, which Windows
// allows, travels as its generalised UTF-8 form (WTF-8) and comes back the
// same. Every path for the API goes through WidenPath.

#include <string>
#include <string_view>

namespace dravell {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// A path made absolute with "\" separators, as Windows writes it to
// people and as services that take a full path want it (no length limit
// is lifted).
std::wstring FullPath(std::string_view path);

// A path for the wide API: "\" separators, made absolute, and given the
// "\\?\" or "\\?\UNC\" prefix so that no length limit applies. The user
// never sees this form.
std::wstring WidenPath(std::string_view path);

}  // namespace dravell
