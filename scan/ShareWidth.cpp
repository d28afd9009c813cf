#include "scan/ShareWidth.h"

#include <algorithm>

namespace dravell {
namespace {

constexpr int kFirstBackoff = 16;
constexpr int kMaxBackoff = 1024;
constexpr size_t kMinReads = 8;
constexpr double kFewest = 3;
constexpr double kPays = 1.5;
constexpr int kMostUndecided = 4;

double Seconds(ShareWidth::Duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

ShareWidth::ShareWidth(int most, std::function<Duration()> wall) : most_(std::max(0, most)), wall_(std::move(wall)) {
  windowStart_ = wall_();
}

int ShareWidth::ReadAlone(Duration took) {
  bool first = alone_.Empty();
  alone_.Add(Seconds(took));
  if (first && most_ > 0) Probe();
  return width_;
}

int ShareWidth::ReadAhead(Duration took) {
  if (width_ == 0) return width_;  // one begun before narrowing: it shows nothing now
  busy_ += Seconds(took);
  ++reads_;
  Duration now = wall_();
  if (reads_ >= std::max(kMinReads, static_cast<size_t>(2 * width_)) && now - windowStart_ >= kWindow)
    Measure(now);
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
  if (untilProbe_ > 0 && --untilProbe_ == 0) Probe();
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
    untilProbe_ = backoff_;
    backoff_ = std::min(kMaxBackoff, backoff_ * 4);
    folders_ = 0;
  } else if (width_ < most_) {
    width_ = most_;
    backoff_ = kFirstBackoff;
  }
}

void ShareWidth::Probe() {
  width_ = std::min(most_, kProbe);
  windowStart_ = wall_();
  busy_ = 0;
  reads_ = 0;
}

}  // namespace dravell
