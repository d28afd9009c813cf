#include "scan/WidthPolicy.h"

#include <algorithm>

#include "scan/ShareWidth.h"
#include "scan/Tuning.h"
#include "scan/WidthControl.h"

namespace dravell {
namespace {

class FixedWidth : public WidthPolicy {
 public:
  explicit FixedWidth(int width) : width_(std::max(0, width)) {}
  int Most() const override { return width_; }
  int Width() const override { return width_; }

 private:
  int width_;
};

}  // namespace

std::unique_ptr<WidthPolicy> WidthPolicy::For(int width, bool onAShare, bool startRead, const WalkClock& clock) {
  if (width >= 0) return std::make_unique<FixedWidth>(width);
  if (onAShare) return std::make_unique<ShareWidth>(tuning::width::kWidest, clock.wall, tuning::width::kWidestOnAShare);
  // None, and as wide as a share's if the walk turns out to wait (a cold
  // disk, a share mounted below).
  return std::make_unique<WidthControl>(startRead ? tuning::width::kWidest : 0, clock);
}

}  // namespace dravell
