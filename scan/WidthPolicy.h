#pragma once
// How many folder reads a walk keeps in flight ahead of itself. The walk
// holds one policy and tells it what happens; the policy answers with the
// width to use from then on. A fixed number is one policy; chosen as the
// walk goes, it is ShareWidth on a share and WidthControl elsewhere.
//
// The walk's thread only.

#include <cstddef>
#include <memory>

#include "scan/WalkClock.h"

namespace dravell {

class WidthPolicy {
 public:
  using Duration = WalkClock::Duration;

  // width >= 0: that many, always. Negative: chosen as the walk goes, up
  // to tuning::width::kWidest (beyond it on a share, up to
  // kWidestOnAShare; none at all where the start folder could not be read).
  static std::unique_ptr<WidthPolicy> For(int width, bool onAShare, bool startRead, const WalkClock& clock);

  virtual ~WidthPolicy() = default;
  // The widest it may ever ask for.
  virtual int Most() const = 0;
  virtual int Width() const = 0;
  // Reading ahead only to find out what the file system does: a few
  // listings held per read, and no look-ups made ahead.
  virtual bool InFirstWindow() const { return false; }
  // It wants the walk's own reads timed, those made with none in flight.
  virtual bool TimesReadsAlone() const { return false; }

  // The walk entered a folder of `entries` entries.
  virtual int Entered(size_t entries) {
    (void)entries;
    return Width();
  }
  // The walk read a folder itself with no read ahead in flight, in `took`.
  virtual int ReadAlone(Duration took) {
    (void)took;
    return Width();
  }
  // A read made ahead of the walk finished, having kept workers busy for
  // `took` in all (its listing, and the look-ups of kinds made for it).
  virtual int AfterRead(Duration took) {
    (void)took;
    return Width();
  }
  // A worker looked up the kinds of `lookups` entries a listing gave none
  // of, one after the other, in `took`.
  virtual int Typed(Duration took, size_t lookups) {
    (void)took, (void)lookups;
    return Width();
  }
};

}  // namespace dravell
