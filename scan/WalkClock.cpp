#include "scan/WalkClock.h"

#include <algorithm>
#include <thread>

#include "platform/ThreadTime.h"

namespace dravell {

// The one place the walk reads the machine's clocks and counts its cores.
WalkClock WalkClock::System() {
  WalkClock clock;
  clock.wall = [] {
    return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
  };
  clock.cpu = [] { return ThreadCpuTime(); };
  clock.cores = std::max(1u, std::thread::hardware_concurrency());
  return clock;
}

}  // namespace dravell
