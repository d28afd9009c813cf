// The worker threads: every job queued is run by one of the threads taking
// work, however many were started and then made idle; and the walk waiting
// for one takes it back where it should, and hears of others that ended.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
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
  while (!workers.HasRun(job)) {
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
    for (AllAtOnce& job : first) workers.Queue({&job}, Workers::Turn::kInTurn, /*reported=*/false);
    for (AllAtOnce& job : first) ASSERT_TRUE(RanInTime(workers, job));
    ASSERT_EQ(running, kStarted);
    for (int active : {1, 3}) {
      workers.SetActive(active);
      std::atomic<int> ran{0};
      std::vector<Counting> jobs(40, Counting(ran));
      for (Counting& job : jobs) {
        workers.Queue({&job}, active == 3 ? Workers::Turn::kUrgent : Workers::Turn::kInTurn, /*reported=*/false);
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
    wasLetGo_ = cv_.wait_for(lock, std::chrono::seconds(60), [&] { return let_; });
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
  // Ended by LetGo, not by its minute running out.
  bool WasLetGo() {
    std::lock_guard<std::mutex> lock(mutex_);
    return wasLetGo_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool running_ = false, let_ = false, wasLetGo_ = false;
};

// What is free to take more work: the active threads that neither run a
// job nor have one queued for them; never fewer than none.
TEST(Workers, UnoccupiedCountsActiveThreadsNoJobKeepsBusy) {
  Workers workers(false, [] { return std::chrono::steady_clock::now().time_since_epoch(); });
  workers.SetActive(4);
  EXPECT_EQ(workers.Unoccupied(), 4);
  Held a, b;
  workers.Queue({&a}, Workers::Turn::kInTurn, /*reported=*/false);
  workers.Queue({&b}, Workers::Turn::kUrgent, /*reported=*/false);
  a.AwaitRunning();
  b.AwaitRunning();
  EXPECT_EQ(workers.Unoccupied(), 2);
  std::atomic<int> ran{0};
  Counting queued(ran);
  workers.Queue({&queued}, Workers::Turn::kInTurn, /*reported=*/false);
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
      EXPECT_EQ(workers.SetActive(32), 32);
      workers.Queue({&job}, Workers::Turn::kInTurn, /*reported=*/false);
      ASSERT_TRUE(RanInTime(workers, job));
      workers.SetActive(round % 3 == 0 ? 0 : 48);
    }
    EXPECT_EQ(ran.load(), 1);
  }
}

// Where a job ran, and what the waiting thread told it before it ran it.
class Where : public Workers::Job {
 public:
  void Run() override {
    ranOn = std::this_thread::get_id();
    if (then) then();
  }
  void RunningHere(bool awaited) override {
    toldHere = true;
    toldAwaited = awaited;
  }
  std::function<void()> then;
  std::thread::id ranOn;
  bool toldHere = false, toldAwaited = false;
};

WalkClock::Duration Now() { return std::chrono::steady_clock::now().time_since_epoch(); }

// How the walk's thread waits, for a test's trace.
std::string WayOfWaiting(bool spin, bool help) {
  return std::string(spin ? "spinning" : "sleeping") + (help ? ", helping" : ", leaving it");
}

// Where no thread takes work (none was ever asked for, or the width went
// to none), the job awaited is taken out of the queue and run on the
// waiting thread, with help or without: waiting for a worker would never
// end. It is then off the finished: the caller never takes it twice.
TEST(Workers, AJobAwaitedIsRunHereWhereNoThreadTakesWork) {
  for (bool spin : {false, true}) {
    for (bool help : {false, true}) {
      for (bool started : {false, true}) {
        SCOPED_TRACE(WayOfWaiting(spin, help) + (started ? ", threads made idle" : ", no thread"));
        Workers workers(spin, Now);
        if (started) {
          workers.SetActive(2);
          workers.SetActive(0);
        }
        Where job;
        workers.Queue({&job}, Workers::Turn::kUrgent, /*reported=*/true);
        int meanwhile = 0;
        EXPECT_TRUE(workers.Await(job, help, [&] {
          ++meanwhile;
          workers.TakeFinished();
        })) << "still queued when the wait began";
        EXPECT_EQ(job.ranOn, std::this_thread::get_id());
        EXPECT_TRUE(job.toldHere && job.toldAwaited);
        EXPECT_EQ(meanwhile, 0);
        EXPECT_TRUE(workers.TakeFinished().empty());
      }
    }
  }
}

// While the one active thread is busy, help takes the job awaited back to
// run it here; without help (a look at a share: the walk keeps its reads
// going meanwhile) it is left for the worker to take.
TEST(Workers, WithHelpAJobAwaitedIsTakenBackElseLeftToTheWorkers) {
  for (bool spin : {false, true}) {
    for (bool help : {false, true}) {
      SCOPED_TRACE(WayOfWaiting(spin, help));
      Workers workers(spin, Now);
      workers.SetActive(1);
      Held busy;
      workers.Queue({&busy}, Workers::Turn::kInTurn, /*reported=*/false);
      busy.AwaitRunning();
      Where job;
      workers.Queue({&job}, Workers::Turn::kUrgent, /*reported=*/false);
      std::thread letGo;
      if (!help) {
        letGo = std::thread([&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          busy.LetGo();
        });
      }
      EXPECT_TRUE(workers.Await(job, help, [] {}));
      EXPECT_EQ(job.ranOn == std::this_thread::get_id(), help);
      EXPECT_EQ(job.toldHere, help);
      busy.LetGo();
      if (letGo.joinable()) letGo.join();
      EXPECT_FALSE(workers.Withdraw(busy)) << "it ran";
    }
  }
}

// Spinning, the walk's thread runs the next job queued in turn itself
// while a worker runs the one it awaits, and tells it it is not that one.
TEST(Workers, SpinningTheWaiterRunsTheNextJobQueuedWhileTheAwaitedRuns) {
  Workers workers(/*spin=*/true, Now);
  workers.SetActive(1);
  Held awaited;
  workers.Queue({&awaited}, Workers::Turn::kUrgent, /*reported=*/false);
  awaited.AwaitRunning();
  Where next;
  next.then = [&] { awaited.LetGo(); };
  workers.Queue({&next}, Workers::Turn::kInTurn, /*reported=*/false);
  EXPECT_FALSE(workers.Await(awaited, /*help=*/true, [] {})) << "a worker had begun it";
  EXPECT_EQ(next.ranOn, std::this_thread::get_id());
  EXPECT_TRUE(next.toldHere);
  EXPECT_FALSE(next.toldAwaited);
  EXPECT_TRUE(awaited.WasLetGo());
}

// A reported job that ends while the walk waits for another wakes it to
// take it in (ReadAhead then begins more reads), spinning or not, with
// help or without, while the one awaited still runs: here it runs until
// the other is taken in, or out its minute when the waiter slept through.
TEST(Workers, AReportedJobFinishingMeanwhileWakesTheWaiter) {
  for (bool spin : {false, true}) {
    for (bool help : {false, true}) {
      SCOPED_TRACE(WayOfWaiting(spin, help));
      Workers workers(spin, Now);
      workers.SetActive(2);
      Held awaited, other;
      workers.Queue({&awaited}, Workers::Turn::kUrgent, /*reported=*/false);
      workers.Queue({&other}, Workers::Turn::kInTurn, /*reported=*/true);
      awaited.AwaitRunning();
      other.AwaitRunning();
      std::thread letGo([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the waiter asleep by then
        other.LetGo();
      });
      std::vector<Workers::Job*> takenIn;
      EXPECT_FALSE(workers.Await(awaited, help, [&] {
        for (Workers::Job* job : workers.TakeFinished()) takenIn.push_back(job);
        awaited.LetGo();
      }));
      letGo.join();
      EXPECT_EQ(takenIn, std::vector<Workers::Job*>{&other});
      EXPECT_TRUE(awaited.WasLetGo()) << "the waiter slept through the other's end";
      EXPECT_TRUE(workers.TakeFinished().empty());
    }
  }
}

}  // namespace
}  // namespace dravell
