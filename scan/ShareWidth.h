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
// Walk's thread only; the clock is given so that tests can run it on a
// virtual one.

#include <cstddef>
#include <functional>

#include "scan/MovingAverage.h"
#include "scan/WidthPolicy.h"

namespace dravell {

class ShareWidth : public WidthPolicy {
 public:
  ShareWidth(int most, std::function<Duration()> wall);

  int Most() const override { return most_; }
  int Width() const override { return width_; }
  // Reading ahead to find out which server it is: held to a few reads
  // ahead, with no look-ups made ahead (they pay only where requests
  // overlap).
  bool Probing() const override { return width_ > 0 && width_ < most_; }
  // The walk's first read alone is the measure.
  bool TimesReadsAlone() const override { return true; }
  int ReadAlone(Duration took) override;
  int ReadAhead(Duration took) override;
  int Entered(size_t entries) override;

  // The width that tells the two servers apart: enough in flight that one
  // answering one at a time shows it clearly, few enough that finding out
  // costs little there.
  static constexpr int kProbe = 8;
  // A window (kWindow long at least) holds, while reading none, at least
  // kWindowFolders folders; while reading ahead twice as many reads as are
  // in flight, and 8 at least.

 private:
  void Measure(Duration now);
  void Probe();

  int most_;
  std::function<Duration()> wall_;
  int width_ = 0;
  MovingAverage<double> alone_;  // seconds a read alone takes, lately
  // The window being measured.
  Duration windowStart_{};
  double busy_ = 0;  // seconds of the reads ahead finished in it
  size_t reads_ = 0, folders_ = 0;
  // Windows at none before the next try, and how long that wait grows to.
  int untilProbe_ = 0, backoff_ = 16;
  int undecided_ = 0;  // windows in a row too few were in flight to tell
};

}  // namespace dravell
