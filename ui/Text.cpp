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

namespace {
// The length of the well-formed UTF-8 sequence that starts at `at`, or 0.
// NUL counts as ill-formed, as it does for GLib.
size_t SequenceLength(const std::string& s, size_t at) {
  auto byte = [&](size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
  auto inRange = [&](size_t i, unsigned lo, unsigned hi) { return byte(i) >= lo && byte(i) <= hi; };
  unsigned lead = byte(at);
  if (lead >= 0x01 && lead <= 0x7F) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return inRange(at + 1, 0x80, 0xBF) ? 2 : 0;
  unsigned lo = 0x80, hi = 0xBF;  // the second byte's range
  size_t length = 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) lo = 0xA0;  // no overlong forms
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (!inRange(at + 1, lo, hi)) return 0;
  for (size_t i = 2; i < length; ++i)
    if (!inRange(at + i, 0x80, 0xBF)) return 0;
  return length;
}
}  // namespace

wxString DisplayText(const std::string& bytes) {
  std::string valid;
  valid.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size();) {
    size_t length = SequenceLength(bytes, at);
    if (length == 0) {
      valid += "\xEF\xBF\xBD";  // U+FFFD, for this one byte
      ++at;
    } else {
      valid.append(bytes, at, length);
      at += length;
    }
  }
  return wxString::FromUTF8(valid.data(), valid.size());
}

}  // namespace dravell
