#pragma once
// What a walk measures time by, and the machine it measures on. Every part
// of the walk that times or compares (reading ahead, the checks made ahead,
// the width chosen, the waits that spin) takes its time from the walk's
// clock, never from a clock of its own: a test hands in a virtual one, and
// then what the walk decides depends on what that clock says alone.
//
// Threads: wall and cpu may be called from any thread at once. A duration
// is only ever taken between two readings made on one thread; a moment
// read on one thread is compared only with moments read on the same one.

#include <chrono>
#include <functional>

namespace dravell {

struct WalkClock {
  using Duration = std::chrono::nanoseconds;
  std::function<Duration()> wall;  // a steady clock
  std::function<Duration()> cpu;   // the processor time of the calling thread
  unsigned cores = 1;              // processors the walk and its readers share
  // The machine's own: its steady clock, the thread's processor time, and
  // the processors it has.
  static WalkClock System();
};

// A duration in seconds, for the measures that divide one by another.
inline double Seconds(WalkClock::Duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace dravell
