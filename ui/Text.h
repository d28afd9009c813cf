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

// Bytes as a person should read them, by GLib's rule for file names (what
// the desktop's file tools show): each byte that does not belong to a
// well-formed UTF-8 sequence becomes U+FFFD. Not reversible: the bytes
// themselves are kept beside it wherever they are needed again.
wxString DisplayText(const std::string& bytes);

}  // namespace dravell
