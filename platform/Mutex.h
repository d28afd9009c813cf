#pragma once
// A mutex whose duties the compiler checks. libstdc++'s std::mutex carries
// no capability attributes, so Clang's thread-safety analysis can't tell
// what it guards: this thin wrapper can. Mark each field a mutex guards
// DRAVELL_GUARDED_BY(mutex_), and each function that must be called with
// it held DRAVELL_REQUIRES(mutex_); a Clang build with -Wthread-safety then
// refuses any access made without it. On GCC the marks expand to nothing.
//
// A condition is waited for in a loop the caller writes, so that the
// analysis sees the guarded fields it reads under the lock:
//   while (!ready_) changed_.Wait(lock);
//
// Each mutex knows which thread holds it, so that a test can prove that
// something never runs under it (HeldHere); keeping that costs one relaxed
// store on each side of the lock.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#if defined(__clang__)
#define DRAVELL_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define DRAVELL_THREAD_ANNOTATION(x)
#endif

#define DRAVELL_CAPABILITY(x) DRAVELL_THREAD_ANNOTATION(capability(x))
#define DRAVELL_SCOPED_CAPABILITY DRAVELL_THREAD_ANNOTATION(scoped_lockable)
#define DRAVELL_GUARDED_BY(x) DRAVELL_THREAD_ANNOTATION(guarded_by(x))
#define DRAVELL_PT_GUARDED_BY(x) DRAVELL_THREAD_ANNOTATION(pt_guarded_by(x))
#define DRAVELL_REQUIRES(...) DRAVELL_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define DRAVELL_EXCLUDES(...) DRAVELL_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define DRAVELL_ACQUIRE(...) DRAVELL_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define DRAVELL_RELEASE(...) DRAVELL_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define DRAVELL_ACQUIRED_BEFORE(...) DRAVELL_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define DRAVELL_RETURN_CAPABILITY(x) DRAVELL_THREAD_ANNOTATION(lock_returned(x))
#define DRAVELL_NO_THREAD_SAFETY_ANALYSIS DRAVELL_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace dravell {

class DRAVELL_CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() DRAVELL_ACQUIRE() {
    mutex_.lock();
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  }
  void Unlock() DRAVELL_RELEASE() {
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    mutex_.unlock();
  }
  // Whether the calling thread holds it. Only the owner stores its own id,
  // so the answer is exact for the calling thread, whatever others do.
  bool HeldHere() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

 private:
  friend class CondVar;
  std::mutex mutex_;
  std::atomic<std::thread::id> owner_{};
};

// Holds a Mutex for its scope; Unlock and Lock let it go for a while
// (around a native call, say) and take it back.
class DRAVELL_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) DRAVELL_ACQUIRE(mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~MutexLock() DRAVELL_RELEASE() {
    if (held_) mutex_.Unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void Unlock() DRAVELL_RELEASE() {
    mutex_.Unlock();
    held_ = false;
  }
  void Lock() DRAVELL_ACQUIRE() {
    mutex_.Lock();
    held_ = true;
  }

 private:
  friend class CondVar;
  Mutex& mutex_;
  bool held_ = true;
};

class CondVar {
 public:
  // Lets the lock's mutex go until notified (or woken spuriously: the
  // caller's loop checks its condition again), and takes it back.
  void Wait(MutexLock& lock) { WaitOn(lock.mutex_, [&](std::unique_lock<std::mutex>& l) { cv_.wait(l); }); }
  // The same, for `most` at the longest.
  template <typename Duration>
  void WaitFor(MutexLock& lock, Duration most) {
    WaitOn(lock.mutex_, [&](std::unique_lock<std::mutex>& l) { cv_.wait_for(l, most); });
  }
  void NotifyOne() { cv_.notify_one(); }
  void NotifyAll() { cv_.notify_all(); }

 private:
  template <typename Block>
  static void WaitOn(Mutex& mutex, Block block) {
    std::unique_lock<std::mutex> inner(mutex.mutex_, std::adopt_lock);
    mutex.owner_.store(std::thread::id(), std::memory_order_relaxed);
    block(inner);
    mutex.owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    inner.release();
  }
  std::condition_variable cv_;
};

}  // namespace dravell
