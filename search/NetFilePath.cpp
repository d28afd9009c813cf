#include "search/NetFilePath.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "i18n/Translate.h"
#include "search/Ansi.h"

namespace dravell {

void ReadNetFilePath(const std::string& path, int offset, std::string& result,
                     FileSystem& fs, WindowServices& window) {
  std::unique_ptr<ReadableFile> file = fs.OpenForReading(path);
  if (!file) {
    window.ShowMessage(TranslateText("Cannot open ") + path);
    return;
  }
  // The path sits near the start; read in blocks so a huge file costs only
  // as much as it takes to find the terminating 0.
  constexpr size_t kBlock = 4096;
  std::vector<char> block(kBlock);
  std::string raw;
  uint64_t size = file->Size();
  uint64_t at = offset < 0 ? 0 : static_cast<uint64_t>(offset);
  while (at < size) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(kBlock, size - at));
    size_t got = file->ReadAt(at, block.data(), want);
    const char* zero = static_cast<const char*>(std::memchr(block.data(), 0, got));
    raw.append(block.data(), zero ? static_cast<size_t>(zero - block.data()) : got);
    if (zero || got < want) break;
    at += got;
  }
  result = AnsiToUtf8(raw);
}

}  // namespace dravell
