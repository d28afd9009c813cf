#pragma once
// What a file system keeps to act on paths without resolving their text
// again: the folders walks hold open, by path text, and the start folders
// of recent walks. `Open` is what holds an open folder, with a `path`
// member.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Path.h"

namespace dravell {

template <typename Open>
class HeldFolders {
 public:
  void Add(Open* folder) { live_.push_back(folder); }
  void Forget(Open* folder) {
    auto it = std::find(live_.rbegin(), live_.rend(), folder);
    if (it != live_.rend()) live_.erase(std::next(it).base());
  }
  const std::vector<Open*>& All() const { return live_; }

  // The folder a walk holds at exactly that path (the latest walk's first).
  Open* Holding(std::string_view folderPath) const {
    for (auto it = live_.rbegin(); it != live_.rend(); ++it)
      if ((*it)->path == folderPath) return *it;
    return nullptr;
  }
  // The deepest held folder above `folderPath`; `rest` is the way down.
  Open* NearestAbove(std::string_view folderPath, std::string_view& rest) const {
    Open* best = nullptr;
    for (Open* o : live_) {
      std::string_view r;
      if ((!best || o->path.size() > best->path.size()) && IsBelow(folderPath, o->path, r)) {
        best = o;
        rest = r;
      }
    }
    return best;
  }

  void NoteStartFolder(const std::string& path) {
    starts_.erase(std::remove(starts_.begin(), starts_.end(), path), starts_.end());
    starts_.push_back(path);
    if (starts_.size() > 16) starts_.erase(starts_.begin());
  }
  // The most recent start folder that is `folderPath` or lies above it.
  const std::string* StartAbove(std::string_view folderPath, std::string_view& rest) const {
    for (auto it = starts_.rbegin(); it != starts_.rend(); ++it) {
      rest = {};
      if (folderPath == *it || IsBelow(folderPath, *it, rest)) return &*it;
    }
    return nullptr;
  }

 private:
  std::vector<Open*> live_;          // oldest first
  std::vector<std::string> starts_;  // oldest first
};

}  // namespace dravell
