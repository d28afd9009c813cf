/*
 * Runs a job on a detached thread; false means no thread could be started.
 */
#include <system_error>
#include <thread>

#include "platform/DetachedThread.h"

namespace dravell {

bool StartDetached(std::function<void()> job) {
  try {
    std::thread(std::move(job)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace dravell
