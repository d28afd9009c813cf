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
