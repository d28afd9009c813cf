#pragma once
// The processor time the calling thread has used so far: with a steady
// clock, it tells how much of a while a thread worked and how much it
// waited (on Windows it moves in scheduler ticks, about 16 ms).

#include <chrono>

namespace dravell {

std::chrono::nanoseconds ThreadCpuTime();

}  // namespace dravell
