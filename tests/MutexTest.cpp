// What the tests that prove "no native call under the tree's lock" rest
// on: a mutex tells exactly whether the calling thread holds it, whatever
// other threads do, and not while a wait has let it go.
#include "platform/Mutex.h"

#include <gtest/gtest.h>

#include <thread>

namespace dravell {
namespace {

TEST(Mutex, KnowsWhetherTheCallingThreadHoldsIt) {
  Mutex mutex;
  EXPECT_FALSE(mutex.HeldHere());
  {
    MutexLock lock(mutex);
    EXPECT_TRUE(mutex.HeldHere());
    bool elsewhere = true;
    std::thread([&] { elsewhere = mutex.HeldHere(); }).join();
    EXPECT_FALSE(elsewhere) << "another thread took it for its own";
    lock.Unlock();
    EXPECT_FALSE(mutex.HeldHere());
    lock.Lock();
    EXPECT_TRUE(mutex.HeldHere());
  }
  EXPECT_FALSE(mutex.HeldHere());
}

TEST(Mutex, AWaitLetsItGoUntilItIsTakenBack) {
  Mutex mutex;
  CondVar changed;
  bool waiting = false, otherHeldIt = false, go = false;
  std::thread other([&] {
    MutexLock lock(mutex);
    while (!waiting) changed.Wait(lock);
    // The waiter let it go to wait: this thread holds it now.
    otherHeldIt = mutex.HeldHere();
    go = true;
    changed.NotifyAll();
  });
  {
    MutexLock lock(mutex);
    waiting = true;
    changed.NotifyAll();
    while (!go) changed.Wait(lock);
    EXPECT_TRUE(mutex.HeldHere()) << "not taken back after the wait";
  }
  other.join();
  EXPECT_TRUE(otherHeldIt);
}

}  // namespace
}  // namespace dravell
