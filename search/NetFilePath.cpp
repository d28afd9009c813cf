#include "search/NetFilePath.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "i18n/Translate.h"
#include "search/Ansi.h"

namespace dravell {
namespace {

constexpr size_t kBlock = size_t{64} * 1024;

// Hands `use` the text's bytes block by block, from `at` up to the first 0
// byte, the end of the file (where a read comes back short) or `limit`
// bytes; returns how many it handed.
template <typename Use>
uint64_t ForEachTextBlock(ReadableFile& file, uint64_t at, uint64_t limit, std::vector<char>& block,
                          Use use) {
  uint64_t handed = 0;
  while (handed < limit) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(kBlock, limit - handed));
    size_t got = file.ReadAt(at, block.data(), want);
    const char* zero = static_cast<const char*>(std::memchr(block.data(), 0, got));
    size_t text = zero ? static_cast<size_t>(zero - block.data()) : got;
    use(std::string_view(block.data(), text));
    handed += text;
    if (zero || got < want) break;
    at += got;
  }
  return handed;
}

}  // namespace

std::string NetPathText(std::string_view bytes) {
  std::string text;
  text.reserve(Utf8LengthOfAnsi(bytes));
  AppendAnsiAsUtf8(text, bytes);
  return text;
}

void ReadNetFilePath(const std::string& path, int offset, std::string& result, FileSystem& fs,
                     RunFrontEnd& shown) {
  std::unique_ptr<ReadableFile> file;
  if (fs.OpenForReading(path, file)) {
    shown.ShowMessage(TranslateText("Cannot open ") + path);
    return;
  }
  uint64_t start = offset < 0 ? 0 : static_cast<uint64_t>(offset);
  std::vector<char> block(kBlock);
  // The path sits near the start: one block nearly always holds it all.
  // A longer text is measured first, so that the result is built in place
  // at its final size instead of growing copies of a huge file.
  size_t utf8Length = 0, blocks = 0;
  uint64_t textLength = ForEachTextBlock(*file, start, UINT64_MAX, block, [&](std::string_view b) {
    utf8Length += Utf8LengthOfAnsi(b);
    ++blocks;
  });
  std::string text;
  text.reserve(utf8Length);
  if (blocks == 1) {
    AppendAnsiAsUtf8(text, std::string_view(block.data(), static_cast<size_t>(textLength)));
  } else {
    ForEachTextBlock(*file, start, textLength, block,
                     [&](std::string_view b) { AppendAnsiAsUtf8(text, b); });
  }
  result = std::move(text);
}

}  // namespace dravell
