#include "ui/Text.h"

#include <wx/strconv.h>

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

}  // namespace dravell
