#include "platform/win32/WideText.h"

#include <windows.h>

#include <cstdint>

#include "platform/Utf8.h"

namespace dravell {
namespace {

void AppendUtf16(std::wstring& out, uint32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<wchar_t>(cp));
  } else {
    cp -= 0x10000;
    // U+1F600 leaves 0xF600 here: its top ten bits give 0xD83D, its low ten 0xDE00.
    out.push_back(static_cast<wchar_t>(0xD800 | cp >> 10));
    out.push_back(static_cast<wchar_t>(0xDC00 | (cp & 0x3FF)));
  }
}

}  // namespace

std::string Narrow(std::wstring_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = static_cast<uint16_t>(s[i]);
    bool pair = c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() &&
                static_cast<uint16_t>(s[i + 1]) >= 0xDC00 && static_cast<uint16_t>(s[i + 1]) < 0xE000;
    if (pair) c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint16_t>(s[++i]) - 0xDC00);
    AppendUtf8(out, c);  // a lone surrogate keeps its three-byte form
  }
  return out;
}

std::wstring Widen(std::string_view s) {
  std::wstring out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    unsigned char c = b(0);
    size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    bool valid = n > 0 && i + n <= s.size();
    // The mask keeps the lead byte's payload bits: E2 82 AC gives 2, then 0x82, then 0x20AC.
    uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; valid && k < n; ++k) {
      valid = (b(k) & 0xC0) == 0x80;
      cp = cp << 6 | (b(k) & 0x3F);
    }
    if (!valid) {  // not text Windows gave us: keep the byte as a code point
      out.push_back(static_cast<wchar_t>(c));
      // Only this one byte is passed over, so a good sequence right after it is still decoded.
      ++i;
      continue;
    }
    AppendUtf16(out, cp);
    i += n;
  }
  return out;
}

namespace {

// The path with "\" separators, made absolute; false, and the path left
// as it is, where Windows can't (an empty text, say). A "\\?\" path is
// taken as it is.
bool MadeFull(std::string_view path, std::wstring& wide) {
  wide = Widen(path);
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  if (wide.rfind(L"\\\\?\\", 0) == 0) return false;
  DWORD need = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (need == 0) return false;
  std::wstring full(need, L'\0');
  DWORD got = ::GetFullPathNameW(wide.c_str(), need, full.data(), nullptr);
  full.resize(got);
  wide = std::move(full);
  return true;
}

}  // namespace

std::wstring FullPath(std::string_view path) {
  std::wstring wide;
  MadeFull(path, wide);
  return wide;
}

std::wstring WidenPath(std::string_view path) {
  // Made absolute first: the prefix turns off the API's own clean-up of
  // "." and ".." and of relative paths.
  std::wstring wide;
  if (!MadeFull(path, wide)) return wide;
  if (wide.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + wide.substr(2);
  return L"\\\\?\\" + wide;
}

}  // namespace dravell
