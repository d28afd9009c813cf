#pragma once
// A thread no one waits for: it runs `job` and ends, and the program may
// end before it does. For a call that may block for good inside the
// system, whose caller gives up on it.

#include <functional>

namespace dravell {

// False, and `job` not run, when no thread could be had. `job` must not
// throw.
bool StartDetached(std::function<void()> job);

}  // namespace dravell
