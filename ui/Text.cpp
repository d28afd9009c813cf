#include "ui/Text.h"

#include <wx/strconv.h>

#include "platform/Utf8.h"

namespace dravell {
namespace {
wxMBConvUTF8& Lossless() {
  static wxMBConvUTF8 conv(wxMBConvUTF8::MAP_INVALID_UTF8_TO_PUA);
  return conv;
}
}  // namespace

wxString PathText(const std::string& path) { return wxString(path.data(), Lossless(), path.size()); }

std::string PathBytes(const wxString& text) {
  wxScopedCharBuffer b = text.mb_str(Lossless());
  return std::string(b.data(), b.length());
}

wxString DisplayText(const std::string& bytes) {
  std::string valid = ValidUtf8(bytes);  // each byte outside UTF-8 as U+FFFD, as GLib shows names
  return wxString::FromUTF8(valid.data(), valid.size());
}

}  // namespace dravell
