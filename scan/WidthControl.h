#pragma once
// How many folder reads to have in flight ahead of a walk that begins on a
// local disk, chosen as the walk goes by what it measures: the folders'
// entries it gets through per second, and how much of its time its thread
// spends waiting rather than working. (On a share, ShareWidth chooses.)
//
// It begins with none. Only a walk that waits (a disk not yet cached, a
// share mounted below, a FUSE daemon) tries reading ahead: two reads, then
// twice as many, as long as each step raises the rate by a clear margin; a
// step that does not is taken back. The window after each change is not
// measured: it still shows the width before it. Once reading ahead, it now
// and then tries half as many, and keeps the narrower width where it is at
// least as fast (down to none); and tries twice as many again, less and
// less often while that keeps failing. A walk whose thread is busy all the
// time (a warm local cache) never tries at all, which is what makes it
// cost nothing there.
//
// Walk's thread only; its time is the walk's clock.

#include <cstddef>

#include "scan/Tuning.h"
#include "scan/WalkClock.h"
#include "scan/WidthPolicy.h"

namespace dravell {

class WidthControl : public WidthPolicy {
 public:
  // `most`: the widest it may go (0: never reads ahead).
  WidthControl(int most, WalkClock clock);

  int Most() const override { return most_; }
  int Width() const override { return width_; }
  int Entered(size_t entries) override;

 private:
  void EndWindow(Duration now);
  void Try(int width);
  void Adopt(int width, bool keptTheTry);

  int most_;
  WalkClock clock_;
  int width_ = 0;
  // The window being measured.
  Duration windowStart_{}, cpuStart_{};
  size_t folders_ = 0, entries_ = 0;
  // The width settled on, its rate (entries per second), and the try
  // being made from it, if any.
  int settled_ = 0;
  double settledRate_ = 0;
  bool trying_ = false;
  bool warmingUp_ = false;
  // Windows to wait before the next try up and down, and how long that
  // wait grows to after each try that failed.
  int untilUp_ = 0, untilDown_ = 0;
  int upBackoff_ = tuning::local::kUpBackoff.first, downBackoff_ = tuning::local::kDownBackoff.first;
};

}  // namespace dravell
