#pragma once
// How many folder reads to have in flight ahead of the walk on a share,
// chosen by what the reads themselves show rather than by the walk's rate
// (too uneven there to tell one width from another).
//
// A server that answers many requests at once answers each read in about
// the time one alone takes, however many are in flight: there reading
// ahead pays, and it reads as wide as allowed. One that answers one
// request at a time (or a client that sends them one at a time) makes
// each read wait for those before it: with L reads in flight each takes
// about L times as long as one alone, nothing overlaps, and every read
// ahead only adds the look-up that checks it on arrival. There it reads
// none, and tries again now and then, less and less often while that
// keeps failing.
//
// It begins with none: the walk's first read of a subfolder, made alone,
// is the measure; then a few reads in flight tell which server it is.
//
// Beyond `most`, only where the listings give no entry's kinds: there the
// workers, each looking up one entry after the other, are what the walk
// waits for. By Little's law, while a look-up takes about as long as with
// few in flight, the server answers all of them at once, and twice as
// many workers get through twice as many: it doubles, up to `widest`.
// Where a look-up takes much longer, two windows in a row, the server is
// queueing them, and every folder the walk waits for comes later: it
// halves again, and never goes that wide again. (Where the listings give
// kinds the walk waits on its chain of folders, not on the workers, and
// reading wider only makes what was read ahead staler.)
//
// Walk's thread only; the clock is given so that tests can run it on a
// virtual one.

#include <cstddef>
#include <functional>

#include "scan/MovingAverage.h"
#include "scan/Tuning.h"
#include "scan/WidthPolicy.h"

namespace dravell {

class ShareWidth : public WidthPolicy {
 public:
  ShareWidth(int most, std::function<Duration()> wall, int widest = 0);

  int Most() const override { return std::max(most_, widest_); }
  int Width() const override { return width_; }
  // Reading ahead to find out which server it is: held to a few reads
  // ahead, with no look-ups made ahead (they pay only where requests
  // overlap).
  bool InFirstWindow() const override { return width_ > 0 && width_ < most_; }
  // The walk's first read alone is the measure.
  bool TimesReadsAlone() const override { return true; }
  int ReadAlone(Duration took) override;
  int AfterRead(Duration took) override;
  int Typed(Duration took, size_t lookups) override;
  int Entered(size_t entries) override;

 private:
  void Measure(Duration now);
  void Stretch(Duration now);
  void BeginFirstWindow();

  int most_;
  std::function<Duration()> wall_;
  int widest_;
  int ceiling_;  // the widest not shown to be too wide
  int width_ = 0;
  MovingAverage<double> alone_;  // seconds a read alone takes, lately
  // The window being measured.
  Duration windowStart_{};
  double busy_ = 0;  // seconds of the reads ahead finished in it
  size_t reads_ = 0, folders_ = 0;
  // The window the look-ups of kinds are measured over: when it began,
  // the seconds of those finished in it and how many; whether it began
  // just after a change of width; and the seconds and count of those made
  // with few in flight.
  Duration typingStart_{};
  double typing_ = 0;
  size_t lookups_ = 0;
  bool afterAChange_ = false;
  int slowed_ = 0;  // windows in a row whose look-ups took much longer
  double fewTook_ = 0;
  size_t fewLookups_ = 0;
  // Windows at none before the next try, and how long that wait grows to.
  int untilFirstWindow_ = 0, backoff_ = tuning::share::kBackoff.first;
  int undecided_ = 0;  // windows in a row too few were in flight to tell
};

}  // namespace dravell
