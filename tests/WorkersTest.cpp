// The worker threads: every job queued is run by one of the threads taking
// work, however many were started and then made idle.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "scan/Workers.h"

namespace dravell {
namespace {

class Counting : public Workers::Job {
 public:
  explicit Counting(std::atomic<int>& ran) : ran_(ran) {}
  void Run() override { ++ran_; }

 private:
  std::atomic<int>& ran_;
};

// Holds every one of `count` jobs until all of them are running at once:
// then each of that many threads is started and has taken one.
class AllAtOnce : public Workers::Job {
 public:
  AllAtOnce(std::mutex& m, std::condition_variable& cv, int& running, int count)
      : mutex_(m), cv_(cv), running_(running), count_(count) {}
  void Run() override {
    std::unique_lock<std::mutex> lock(mutex_);
    ++running_;
    cv_.notify_all();
    cv_.wait_for(lock, std::chrono::seconds(60), [&] { return running_ >= count_; });
  }

 private:
  std::mutex& mutex_;
  std::condition_variable& cv_;
  int& running_;
  int count_;
};

// Waits, in real time, for the job to have run; false past a minute.
bool RanInTime(Workers& workers, Workers::Job& job) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (workers.ProgressOf(job) != Workers::Progress::Ran) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Narrowed from 16 threads to a few, every job queued one at a time is
// still run: waking a thread for it never wakes one that may not take it.
TEST(Workers, AJobQueuedAfterTheWidthNarrowedIsRun) {
  for (bool spin : {false, true}) {
    SCOPED_TRACE(spin ? "spinning" : "sleeping");
    Workers workers(spin, [] { return std::chrono::steady_clock::now().time_since_epoch(); });
    constexpr int kStarted = 16;
    workers.SetActive(kStarted);
    std::mutex mutex;
    std::condition_variable cv;
    int running = 0;
    std::vector<AllAtOnce> first(kStarted, AllAtOnce(mutex, cv, running, kStarted));
    for (AllAtOnce& job : first) workers.Queue(job, /*urgent=*/false, /*reported=*/false);
    for (AllAtOnce& job : first) ASSERT_TRUE(RanInTime(workers, job));
    ASSERT_EQ(running, kStarted);
    for (int active : {1, 3}) {
      workers.SetActive(active);
      std::atomic<int> ran{0};
      std::vector<Counting> jobs(40, Counting(ran));
      for (Counting& job : jobs) {
        workers.Queue(job, /*urgent=*/active == 3, /*reported=*/false);
        ASSERT_TRUE(RanInTime(workers, job)) << "a job left queued, " << active << " active";
      }
      EXPECT_EQ(ran.load(), 40);
    }
  }
}

// A job that runs until it is let go.
class Held : public Workers::Job {
 public:
  void Run() override {
    std::unique_lock<std::mutex> lock(mutex_);
    running_ = true;
    cv_.notify_all();
    cv_.wait_for(lock, std::chrono::seconds(60), [&] { return let_; });
  }
  void AwaitRunning() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(60), [&] { return running_; });
  }
  void LetGo() {
    std::lock_guard<std::mutex> lock(mutex_);
    let_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool running_ = false, let_ = false;
};

// What is free to take more work: the active threads that neither run a
// job nor have one queued for them; never fewer than none.
TEST(Workers, UnoccupiedCountsActiveThreadsNoJobKeepsBusy) {
  Workers workers(false, [] { return std::chrono::steady_clock::now().time_since_epoch(); });
  workers.SetActive(4);
  EXPECT_EQ(workers.Unoccupied(), 4);
  Held a, b;
  workers.Queue(a, /*urgent=*/false, /*reported=*/false);
  workers.Queue(b, /*urgent=*/true, /*reported=*/false);
  a.AwaitRunning();
  b.AwaitRunning();
  EXPECT_EQ(workers.Unoccupied(), 2);
  std::atomic<int> ran{0};
  Counting queued(ran);
  workers.Queue(queued, /*urgent=*/false, /*reported=*/false);
  ASSERT_TRUE(RanInTime(workers, queued));
  workers.SetActive(1);
  EXPECT_LE(workers.Unoccupied(), 1);
  workers.SetActive(0);
  EXPECT_EQ(workers.Unoccupied(), 0) << "none takes work";
  a.LetGo();
  b.LetGo();
  ASSERT_TRUE(RanInTime(workers, a));
  ASSERT_TRUE(RanInTime(workers, b));
  workers.SetActive(3);
  EXPECT_EQ(workers.Unoccupied(), 3) << "the jobs over, whichever threads ran them";
}

// Threads start one another, off the walk's thread: the walk may end (and
// take the workers with it) while some are still being started, or just
// after it asked for more; every thread started is still stopped and
// joined, and a job queued meanwhile is run.
TEST(Workers, EndsWhileItsThreadsAreStillBeingStarted) {
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> ran{0};
    Counting job(ran);
    {
      Workers workers(round % 2 == 0, [] { return std::chrono::steady_clock::now().time_since_epoch(); });
      workers.SetActive(1);
      workers.SetActive(32);
      EXPECT_EQ(workers.Available(), 32);
      workers.Queue(job, /*urgent=*/false, /*reported=*/false);
      ASSERT_TRUE(RanInTime(workers, job));
      workers.SetActive(round % 3 == 0 ? 0 : 48);
    }
    EXPECT_EQ(ran.load(), 1);
  }
}

}  // namespace
}  // namespace dravell
