#include <windows.h>
#include <process.h>

#include <memory>

#include "platform/DetachedThread.h"

namespace dravell {
namespace {

unsigned __stdcall Run(void* job) {
  std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(job));
  (*owned)();
  return 0;
}

}  // namespace

// Not std::thread: MinGW's thread library may fail to detach a thread
// that has already ended ("No such process"), and a std::thread left
// joinable ends the program. A thread's handle, closed at once, is a
// thread no one waits for.
bool StartDetached(std::function<void()> job) {
  auto owned = std::make_unique<std::function<void()>>(std::move(job));
  uintptr_t thread = ::_beginthreadex(nullptr, 0, Run, owned.get(), 0, nullptr);
  if (thread == 0) return false;
  owned.release();  // the thread's now
  ::CloseHandle(reinterpret_cast<HANDLE>(thread));
  return true;
}

}  // namespace dravell
