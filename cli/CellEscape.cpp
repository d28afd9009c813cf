#include "cli/CellEscape.h"

#include <algorithm>
#include <cstdint>

#include "platform/Utf8.h"

namespace dravell {

namespace {

bool IsControl(std::string_view s, size_t i, size_t n) {
  auto b = static_cast<unsigned char>(s[i]);
  if (n == 1) return b < 0x20 || b == 0x7F;
  return n == 2 && b == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0;  // C1
}

// The three bytes of one UTF-16 surrogate, as WTF-8 carries an unpaired one.
bool IsSurrogateAt(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  return i + 3 <= s.size() && b(0) == 0xED && (b(1) & 0xE0) == 0xA0 && (b(2) & 0xC0) == 0x80;
}

// Windows writes a path as it is: "\" is its separator and a name holds no
// control character. What can't be shown as it is (an unpaired surrogate,
// a control character in a lock file's contents) is shown as U+FFFD, once
// for each UTF-16 unit or stray byte.
std::string ShownAsWindowsDoes(std::string_view cell) {
  std::string out;
  out.reserve(cell.size());
  for (size_t i = 0; i < cell.size();) {
    size_t n = Utf8SequenceAt(cell, i);
    if (n == 0 || IsControl(cell, i, n)) {
      out += "\xEF\xBF\xBD";
      i += n ? n : IsSurrogateAt(cell, i) ? 3 : 1;
    } else {
      out.append(cell.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace

std::string EscapeCell(std::string_view cell, PathStyle style) {
  if (style == PathStyle::Windows) return ShownAsWindowsDoes(cell);
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(cell.size());
  for (size_t i = 0; i < cell.size();) {
    char c = cell[i];
    switch (c) {
      case '\\': out += "\\\\"; ++i; continue;
      case '\t': out += "\\t"; ++i; continue;
      case '\n': out += "\\n"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      default: break;
    }
    size_t n = Utf8SequenceAt(cell, i);
    if (n == 0) {
      auto b = static_cast<unsigned char>(c);
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
      ++i;
    } else {
      out.append(cell.substr(i, n));
      i += n;
    }
  }
  return out;
}

namespace {

void AppendHex(std::string& out, unsigned char b) {
  static const char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[b >> 4];
  out += kHex[b & 0xF];
}

}  // namespace

std::string EscapeForTerminal(std::string_view cell, PathStyle style) {
  if (style == PathStyle::Windows) return ShownAsWindowsDoes(cell);
  std::string out;
  out.reserve(cell.size());
  for (size_t i = 0; i < cell.size();) {
    size_t n = Utf8SequenceAt(cell, i);
    if (n == 0 || IsControl(cell, i, n)) {
      for (size_t k = 0; k < std::max<size_t>(n, 1); ++k) AppendHex(out, static_cast<unsigned char>(cell[i + k]));
      i += std::max<size_t>(n, 1);
    } else {
      out.append(cell.substr(i, n));
      i += n;
    }
  }
  return out;
}

size_t DisplayWidth(std::string_view text) {
  size_t width = 0;
  for (char c : text) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return width;
}

}  // namespace dravell
