/*
 * Reads the processor time used by the calling thread alone; time asleep doesn't count.
 */
#include <time.h>

#include "platform/ThreadTime.h"

namespace dravell {

std::chrono::nanoseconds ThreadCpuTime() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

}  // namespace dravell
