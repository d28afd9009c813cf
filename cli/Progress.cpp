/*
 * Collects counts and the latest folder as the search reports them, and turns them into terminal
 * output only from Tick, so entering a folder costs no write. Draw and Clear share shown_, which
 * tells whether a line is there to erase.
 */
#include "cli/Progress.h"

#include <utility>

#include "cli/CellEscape.h"
#include "platform/Console.h"

namespace dravell {
namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(250);

// The end of a path that fits in `width` columns, cut at the front.
std::string Tail(const std::string& text, size_t width) {
  if (DisplayWidth(text) <= width) return text;
  if (width == 0) return {};
  size_t start = text.size();
  // Steps back over whole UTF-8 characters, leaving one column for the ellipsis: "abcdefgh" in
  // width 5 gives "…efgh".
  for (size_t kept = 0; start > 0 && kept + 1 < width;) {
    --start;
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) ++kept;
  }
  return "\xE2\x80\xA6" + text.substr(start);
}

}  // namespace

ProgressLine::ProgressLine(std::FILE* terminal, std::function<Clock::time_point()> now)
    : terminal_(terminal), now_(std::move(now)), start_(now_()), drawn_(start_) {}

void ProgressLine::FolderEntered(const std::string& path) {
  ++folders_;
  folder_ = path;
}

void ProgressLine::Tick() {
  Clock::time_point now = now_();
  // drawn_ starts equal to start_, so nothing appears in the first 250 ms.
  if (now - drawn_ < kRedrawEvery) return;
  drawn_ = now;
  Draw();
}

void ProgressLine::Draw() {
  long seconds = static_cast<long>(
      std::chrono::duration_cast<std::chrono::seconds>(drawn_ - start_).count());
  char counts[96];
  std::snprintf(counts, sizeof counts, "%ld folders, %ld found, %ld:%02ld  ", folders_, found_,
                seconds / 60, seconds % 60);
  std::string line = counts;
  size_t width = static_cast<size_t>(TerminalWidth(terminal_));
  // One column stays free so the line doesn't wrap, since the erase sequence clears a single line:
  // width 80 with 27 columns of counts leaves 52. The comparison keeps the unsigned subtraction
  // from wrapping.
  size_t room = width > DisplayWidth(line) + 1 ? width - DisplayWidth(line) - 1 : 0;
  line += Tail(EscapeForTerminal(folder_), room);
  WriteText(terminal_, "\r\033[K" + line);
  shown_ = true;
}

void ProgressLine::Clear() {
  if (!shown_) return;
  WriteText(terminal_, "\r\033[K");
  shown_ = false;
}

}  // namespace dravell
