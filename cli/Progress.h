#pragma once
// One line on a terminal's standard error while a search runs: folders
// walked, lock files found, time spent and the folder being read. Redrawn a
// few times a second at most, erased before anything else is written.

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace dravell {

class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;
  // `now` tells the time: the real clock unless a test hands its own.
  explicit ProgressLine(std::FILE* terminal, std::function<Clock::time_point()> now = Clock::now);
  void FolderEntered(const std::string& path);
  void Found() { ++found_; }
  void Tick();   // redraws when it is time to
  void Clear();  // erases the line, if one is shown

 private:
  void Draw();
  std::FILE* terminal_;
  std::function<Clock::time_point()> now_;
  Clock::time_point start_, drawn_;
  std::string folder_;
  long folders_ = 0, found_ = 0;
  bool shown_ = false;
};

}  // namespace dravell
