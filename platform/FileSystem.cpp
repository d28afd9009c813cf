#include "platform/FileSystem.h"

#include <algorithm>

namespace dravell {
namespace {

class FsErrorCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "dravell-fs"; }
  std::string message(int value) const override {
    switch (static_cast<FsErrc>(value)) {
      case FsErrc::InUse: return "the file is in use by another process";
      case FsErrc::CannotCheck:
        return "whether another process uses the file can't be checked by this user";
      case FsErrc::NotRegularFile: return "not a regular file";
      case FsErrc::WriteProtected: return "the file is write-protected";
      case FsErrc::FolderChanged: return "the folder was replaced during the search";
    }
    return "unknown error";
  }
};

}  // namespace

const std::error_category& FsCategory() {
  static FsErrorCategory category;
  return category;
}

bool SameFolder(const FolderStamp& then, const FolderStamp& now) {
  return then.known && now.known && then.volume == now.volume && then.index == now.index &&
         then.lastWrite == now.lastWrite && then.changed == now.changed &&
         then.attributes == now.attributes;
}

bool ChangedJustBefore(const FolderStamp& stamp) {
  constexpr int64_t kTick = int64_t{2} * 1000000000;
  return stamp.readAt - std::max(stamp.lastWrite, stamp.changed) < kTick;
}

}  // namespace dravell

namespace dravell {

// The read itself tells where the file ends, not a size taken earlier,
// which the file may have outgrown since. A text mostly ends (at its 0
// byte, or the file's end) well within a first read that asks for little;
// only one that fills it is read on, up to one byte more than may be kept,
// which tells a text of `most` bytes from a longer one.
std::error_code ReadText(ReadableFile& file, uint64_t offset, size_t most, std::string& out) {
  constexpr size_t kFirstRead = 512;
  out.clear();
  size_t want = std::min(most + 1, kFirstRead);
  for (;;) {
    size_t had = out.size();
    out.resize(had + want);
    size_t got = 0;
    try {
      got = file.ReadAt(offset + had, out.data() + had, want);
    } catch (const OsError&) {  // thrown by ReadableFile::ReadAt
      out.clear();
      return std::make_error_code(std::errc::io_error);
    }
    out.resize(had + got);
    size_t zero = out.find('\0', had);
    if (zero != std::string::npos) {
      out.resize(zero);
      return {};
    }
    if (got < want) return {};  // the end of the file
    if (out.size() > most) break;
    want = most + 1 - out.size();
  }
  out.clear();
  return std::make_error_code(std::errc::value_too_large);
}

}  // namespace dravell
