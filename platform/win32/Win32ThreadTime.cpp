/*
 * Adds the calling thread's kernel and user times, both in 100 ns units, so 3 ticks become 300 ns;
 * a failed query gives zero.
 */
#include <windows.h>

#include "platform/ThreadTime.h"

namespace dravell {

std::chrono::nanoseconds ThreadCpuTime() {
  FILETIME created, ended, kernel, user;
  if (!::GetThreadTimes(::GetCurrentThread(), &created, &ended, &kernel, &user))
    return std::chrono::nanoseconds(0);
  auto ticks = [](const FILETIME& f) {
    return (static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
  };
  return std::chrono::nanoseconds((ticks(kernel) + ticks(user)) * 100);
}

}  // namespace dravell
