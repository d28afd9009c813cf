#include "scan/WidthControl.h"

#include <algorithm>

namespace dravell {

using namespace tuning::local;
using namespace tuning::width;

WidthControl::WidthControl(int most, WalkClock clock) : most_(std::max(0, most)), clock_(std::move(clock)) {
  if (most_ == 0) return;
  windowStart_ = clock_.wall();
  cpuStart_ = clock_.cpu();
}

int WidthControl::Entered(size_t entries) {
  if (most_ == 0) return width_;
  ++folders_;
  entries_ += entries + 1;  // an empty folder is still a folder read
  Duration now = clock_.wall();
  if (folders_ >= kWindowFolders && now - windowStart_ >= kWindow) EndWindow(now);
  return width_;
}

void WidthControl::EndWindow(Duration now) {
  Duration wall = now - windowStart_;
  Duration cpuNow = clock_.cpu();
  bool waiting = Seconds(cpuNow - cpuStart_) < kBusyShare * Seconds(wall);
  double rate = static_cast<double>(entries_) / Seconds(wall);
  windowStart_ = now;
  cpuStart_ = cpuNow;
  folders_ = entries_ = 0;
  // The window after a change still shows the width before it (reads
  // begun then, or none begun yet): it is not measured.
  if (warmingUp_) {
    warmingUp_ = false;
    return;
  }

  if (trying_) {
    bool wider = width_ > settled_;
    bool kept = wider ? rate >= settledRate_ * kWiderGain : rate >= settledRate_ * kNarrowerKeeps;
    settledRate_ = kept ? rate : settledRate_;
    Adopt(kept ? width_ : settled_, kept);
    if (kept && wider) {
      upBackoff_ = kUpBackoff.first;
      // Still waiting: one more step up at once, while steps pay.
      if (waiting && width_ < most_) Try(std::min(most_, width_ * 2));
    } else if (kept || wider) {
      // Narrower was as good, or wider was not better: wider is not worth
      // trying again soon.
      upBackoff_ = kUpBackoff.After(upBackoff_);
      untilUp_ = upBackoff_;
    }
    if (!kept && !wider) {
      downBackoff_ = kDownBackoff.After(downBackoff_);
      untilDown_ = downBackoff_;
    }
    return;
  }

  settledRate_ = settledRate_ == 0 ? rate : (settledRate_ + rate) / 2;
  if (untilUp_ > 0) --untilUp_;
  if (untilDown_ > 0) --untilDown_;
  if (width_ > 0 && untilDown_ == 0)
    Try(width_ / 2);
  else if (waiting && untilUp_ == 0 && width_ < most_)
    Try(std::min(most_, std::max(kFirstTry, width_ * 2)));
}

void WidthControl::Try(int width) {
  trying_ = true;
  warmingUp_ = true;
  width_ = width;
}

void WidthControl::Adopt(int width, bool keptTheTry) {
  trying_ = false;
  if (keptTheTry && width != settled_) {
    downBackoff_ = kDownBackoff.first;
    untilDown_ = downBackoff_;
  }
  settled_ = width;
  if (width_ != width) warmingUp_ = true;
  width_ = width;
}

}  // namespace dravell
