#include "scan/ShareWidth.h"

#include <algorithm>
#include <utility>

namespace dravell {

using namespace tuning::share;
using namespace tuning::width;

ShareWidth::ShareWidth(int most, std::function<Duration()> wall, int widest)
    : most_(std::max(0, most)), wall_(std::move(wall)), widest_(most_ > 0 ? std::max(most_, widest) : 0),
      ceiling_(widest_) {
  windowStart_ = wall_();
}

int ShareWidth::ReadAlone(Duration took) {
  bool first = alone_.Empty();
  alone_.Add(Seconds(took));
  if (first && most_ > 0) BeginFirstWindow();
  return width_;
}

int ShareWidth::AfterRead(Duration took) {
  if (width_ == 0) return width_;  // one begun before narrowing: it shows nothing now
  busy_ += Seconds(took);
  ++reads_;
  Duration now = wall_();
  if (reads_ >= std::max(kMinReads, static_cast<size_t>(kReadsPerWidth * width_)) && now - windowStart_ >= kWindow)
    Measure(now);
  return width_;
}

int ShareWidth::Typed(Duration took, size_t lookups) {
  if (width_ == 0 || lookups == 0) return width_;
  typing_ += Seconds(took);
  lookups_ += lookups;
  Duration now = wall_();
  if (lookups_ >= kLookupsPerWorker * static_cast<size_t>(width_) && now - typingStart_ >= kWindow) Stretch(now);
  return width_;
}

int ShareWidth::Entered(size_t entries) {
  (void)entries;
  if (width_ > 0 || alone_.Empty()) return width_;
  ++folders_;
  Duration now = wall_();
  if (folders_ < kWindowFolders || now - windowStart_ < kWindow) return width_;
  windowStart_ = now;
  folders_ = 0;
  if (untilFirstWindow_ > 0 && --untilFirstWindow_ == 0) BeginFirstWindow();
  return width_;
}

// Little's law: the reads in flight on average, and how long each took;
// their parallelism is how many a read alone takes the time of. One at a
// time, it stays near one, however many are in flight.
void ShareWidth::Measure(Duration now) {
  double inFlight = busy_ / Seconds(now - windowStart_);
  double each = busy_ / static_cast<double>(reads_);
  windowStart_ = now;
  busy_ = 0;
  reads_ = 0;
  // Too few in flight together to tell (the walk takes the listings no
  // faster than they come): asked again, then taken for no gain.
  if (inFlight < kFewest && ++undecided_ < kMostUndecided) return;
  undecided_ = 0;
  double parallel = inFlight * alone_.Value() / each;
  if (inFlight < kFewest || parallel < kPays) {
    width_ = 0;
    untilFirstWindow_ = backoff_;
    backoff_ = kBackoff.After(backoff_);
    folders_ = 0;
  } else if (width_ < most_) {
    width_ = most_;
    backoff_ = kBackoff.first;
    afterAChange_ = true;
  }
}

// Beyond `most`, by what the look-ups of kinds took in the window, held
// against what they take with few in flight: while probing (or, where
// none was made then, in the first window at `most`). Those of the first
// window after a change of width began at the width before.
void ShareWidth::Stretch(Duration now) {
  double took = typing_;
  size_t lookups = lookups_;
  typing_ = 0;
  lookups_ = 0;
  typingStart_ = now;
  if (std::exchange(afterAChange_, false)) return;
  if (width_ < most_ || fewTook_ == 0) {
    fewTook_ += took;
    fewLookups_ += lookups;
    if (width_ < most_) return;
  }
  double each = took / static_cast<double>(lookups);
  double few = fewTook_ / static_cast<double>(fewLookups_);
  int was = width_;
  slowed_ = each <= kKeptUp * few ? 0 : slowed_ + 1;
  if (slowed_ == 0) {
    width_ = std::min(ceiling_, 2 * width_);
  } else if (width_ > most_ && slowed_ >= kSlowedWindows) {
    width_ /= 2;
    ceiling_ = width_;
  }
  if (width_ != was) slowed_ = 0;
  afterAChange_ = width_ != was;
}

void ShareWidth::BeginFirstWindow() {
  width_ = std::min(most_, kFirstWindow);
  windowStart_ = wall_();
  busy_ = 0;
  reads_ = 0;
  typing_ = 0;
  lookups_ = 0;
  typingStart_ = windowStart_;
  afterAChange_ = false;
}

}  // namespace dravell
