/*
 * Maps each byte to its code point and writes that as UTF-8; the length is counted separately so
 * that the output can be reserved in one go.
 */
#include "search/Ansi.h"

#include <cstdint>

#include "platform/Utf8.h"

namespace dravell {
namespace {

// Code points of bytes 0x80-0x9F; the rest of the page is Latin-1.
constexpr uint16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

uint32_t CodePoint(unsigned char b) { return b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : b; }

}  // namespace

void AppendAnsiAsUtf8(std::string& out, std::string_view bytes) {
  // Without the cast, a signed char such as 0xE9 would be negative and widen to a huge code point.
  for (char c : bytes) AppendUtf8(out, CodePoint(static_cast<unsigned char>(c)));
}

size_t Utf8LengthOfAnsi(std::string_view bytes) {
  size_t n = 0;
  for (char c : bytes) {
    uint32_t cp = CodePoint(static_cast<unsigned char>(c));
    // Three bytes are enough, as the table's highest value is 0x2122; 0x80 becomes 0x20AC and
    // counts 3.
    n += cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3;
  }
  return n;
}

std::string AnsiToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(Utf8LengthOfAnsi(bytes));
  AppendAnsiAsUtf8(out, bytes);
  return out;
}

}  // namespace dravell
