#pragma once
// The threads that read ahead of a walk: a queue of jobs the walk's thread
// fills, worker threads that run them, and one way to stop them all.
//
// Threading rule: every call is made on the walk's thread; only Job::Run
// runs elsewhere (on a worker, or on the walk's thread when it takes a job
// back). A job's own fields that Run writes may be read once Withdraw or
// TakeIfFinished has returned it, or once TakeFinished has listed it.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "scan/WalkClock.h"

namespace dravell {

class Workers {
 public:
  enum class Progress { Idle, Queued, Running, Ran };

  class Job {
   public:
    virtual ~Job() = default;
    virtual void Run() = 0;

   private:
    friend class Workers;
    Progress progress_ = Progress::Idle;  // under the mutex
    bool urgent_ = false;    // taken before any other
    bool reported_ = false;  // listed by TakeFinished once it ran
  };

  // spin: every thread has a core to itself. Only then does waiting spin a
  // moment before sleeping pay, and the walk's thread taking queued jobs
  // back to run them itself. A spin is timed by `wall`, the walk's clock.
  Workers(bool spin, std::function<WalkClock::Duration()> wall) : spin_(spin), wall_(std::move(wall)) {}
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Threads up to `active`, started as they are first needed (one at a
  // time, by the threads themselves) and kept until the end (an idle one
  // sleeps); fewer when no more can be had. The first `active` of them
  // take work.
  void SetActive(int active);
  // The threads there are or soon will be: all those asked for, unless
  // one could not be started.
  int Available();
  // Active threads that no job running or queued keeps busy.
  int Unoccupied();

  // Urgent jobs (what the walk will soon wait for) are run before others;
  // a reported job is listed by TakeFinished once it ran.
  void Queue(Job& job, bool urgent, bool reported);
  void Queue(const std::vector<Job*>& jobs, bool urgent, bool reported);
  // Urgent, unreported, and taken before every other.
  void QueueFirst(Job& job);
  Progress ProgressOf(Job& job);
  // The job wanted no more, or wanted now: taken out of the queue (Idle
  // comes back), else waited for and taken off the finished ones (Ran).
  Progress Withdraw(Job& job);

  // Finished reported jobs, once each.
  bool AnyFinished() const { return anyFinished_.load(std::memory_order_acquire); }
  std::vector<Job*> TakeFinished();
  bool TakeIfFinished(Job& job);
  // For the walk's thread waiting for `awaited`: it, if no worker took it
  // yet, or (spinning) the next job queued, taken out of the queue to run
  // here with RunHere; null when every job is being run.
  Job* Claim(Job& awaited);
  void RunHere(Job& job);
  // Waits until `awaited` is no longer running, or another job finished.
  void AwaitChange(Job& awaited);
  // Waits until `awaited` (queued or running) has run, or a reported job
  // finished meanwhile.
  void AwaitRan(Job& awaited);
  // `awaited`, taken out of the queue to run here with RunHere, when no
  // thread takes work now (none active): else false.
  bool ClaimIfNoneWorks(Job& awaited);

 private:
  void StartNext();
  void GoOnStarting(int index);
  void Work(int index);
  void Ran(Job& job, std::unique_lock<std::mutex>& lock);
  void NoteQueued();
  template <typename Ready>
  bool SpinUntil(Ready ready) const;

  const bool spin_;
  const std::function<WalkClock::Duration()> wall_;
  std::mutex mutex_;
  // Something to run, or stop, for the active threads: the only ones
  // that wait on it, so that waking one for a job never wakes one that
  // may not take it. The others wait to be made active again, or stop.
  std::condition_variable work_;
  std::condition_variable idle_;
  std::condition_variable ran_;   // a job has run
  std::condition_variable started_;  // a thread was started, or none is being
  std::deque<Job*> urgent_, queue_;
  std::vector<Job*> finished_;
  int waiting_ = 0;  // the walk's thread, for a job to have run
  int active_ = 0;
  int wanted_ = 0;          // threads asked for, or as many as could be had
  bool starting_ = false;   // a thread is being started, or starting the next
  std::vector<bool> busy_;  // each thread's, from its start: running a job
  bool stop_ = false;
  // For a thread spinning unlocked: stop_, the queues' length, whether
  // finished_ may hold some, and how many jobs have run.
  std::atomic<bool> stopping_{false};
  std::atomic<size_t> queued_{0};
  std::atomic<bool> anyFinished_{false};
  std::atomic<unsigned> ranCount_{0};
  std::vector<std::thread> threads_;  // in the order of their indexes, under the mutex
};

}  // namespace dravell
