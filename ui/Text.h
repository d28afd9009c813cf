#pragma once
// Text between the program (UTF-8 strings, raw-byte paths) and wx.

#include <wx/string.h>

#include <string>

namespace dravell {

// UTF-8 text, such as the catalog's; never an empty string for an accent.
inline wxString U8(const std::string& text) { return wxString::FromUTF8(text.data(), text.size()); }
inline std::string ToU8(const wxString& text) {
  wxScopedCharBuffer b = text.utf8_str();
  return std::string(b.data(), b.length());
}

// A path's raw bytes and back again, losing nothing: bytes that are not
// valid UTF-8 travel as private-use characters.
wxString PathText(const std::string& path);
std::string PathBytes(const wxString& text);

}  // namespace dravell
