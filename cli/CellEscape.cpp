/*
 * Turns a cell's bytes into printable text by walking them one UTF-8 sequence at a time, copying
 * valid sequences whole and spelling stray bytes in hex; Windows style bypasses both walks.
 */
#include "cli/CellEscape.h"

#include <algorithm>
#include <cstdint>

#include "platform/Utf8.h"

namespace dravell {

std::string EscapeCell(std::string_view cell, PathStyle style) {
  if (style == PathStyle::Windows) return ShownAsWindowsDoes(cell);
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(cell.size());
  for (size_t i = 0; i < cell.size();) {
    char c = cell[i];
    switch (c) {
      // Doubling the backslash keeps a name that really contains "\t" apart from an escaped tab.
      case '\\': out += "\\\\"; ++i; continue;
      case '\t': out += "\\t"; ++i; continue;
      case '\n': out += "\\n"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      default: break;
    }
    size_t n = Utf8SequenceAt(cell, i);
    if (n == 0) {
      // Unsigned, as a negative char would index outside kHex; byte 0xE9 gives 14 and 9, so
      // "\xE9".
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
    if (n == 0 || IsControlSequence(cell, i, n)) {
      // An invalid byte has n == 0 but still counts as one, or the loop would never advance.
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
  // Skips continuation bytes (10xxxxxx): "é", C3 A9, counts once.
  for (char c : text) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return width;
}

}  // namespace dravell
