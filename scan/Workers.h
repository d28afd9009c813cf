#pragma once
// The threads that read ahead of a walk: a queue of jobs the walk's thread
// fills, worker threads that run them, and one way to stop them all (the
// destructor).
//
// Threading rule: every call is made on the walk's thread; only Job::Run
// runs elsewhere (on a worker, or on the walk's thread when it takes a job
// back). A job's own fields that Run writes may be read once Await,
// Withdraw or HasRun has returned, or once TakeFinished has listed it.

#include <atomic>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "platform/Mutex.h"
#include "scan/WalkClock.h"

namespace dravell {

class Workers {
  enum class Progress { Idle, Queued, Running, Ran };

 public:
  class Job {
   public:
    virtual ~Job() = default;
    virtual void Run() = 0;
    // On the walk's thread, before it runs the job itself in Await (awaited: the one it waits for).
    virtual void RunningHere(bool /*awaited*/) {}

   private:
    friend class Workers;
    // Workers', under its mutex: the analysis can't name the mutex of the
    // Workers it is queued on, so they are reached through StateOf alone.
    struct State {
      Progress progress = Progress::Idle;
      bool urgent = false;    // taken before any other
      bool reported = false;  // listed by TakeFinished once it ran
    } state_;
  };

  // Where jobs queued go: after the others; before every job that is not
  // urgent (urgent: what the walk will soon wait for); before every other.
  enum class Turn { kInTurn, kUrgent, kFirst };

  // spin: every thread has a core to itself. Only then does waiting spin a
  // moment before sleeping pay, and the walk's thread taking queued jobs
  // back to run them itself. A spin is timed by `wall`, the walk's clock.
  Workers(bool spin, std::function<WalkClock::Duration()> wall) : spin_(spin), wall_(std::move(wall)) {}
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Threads up to `active`, started as they are first needed (one at a
  // time, by the threads themselves) and kept until the end (an idle one
  // sleeps); fewer when no more can be had. The first `active` take work.
  // Returns those there are or soon will be: all, unless one can't start.
  int SetActive(int active);
  // Active threads that no job running or queued keeps busy.
  int Unoccupied();

  // A reported job is listed by TakeFinished once it ran.
  void Queue(const std::vector<Job*>& jobs, Turn turn, bool reported);
  // Until `job` (queued, running or run) has run, then off the finished.
  // help: the walk's thread runs it itself if no worker took it yet, and
  // (spinning) the next job queued in turn while a worker runs it; spins
  // a moment, then sleeps. Else it is left to the workers, run here only
  // where none takes work (reading ahead stopped), and waited for asleep.
  // Whenever reported jobs finish meanwhile, `meanwhile` takes them
  // (TakeFinished), unlocked. True: no thread had begun it when called.
  bool Await(Job& job, bool help, const std::function<void()>& meanwhile);
  // The job wanted no more. True: taken out of the queue before any
  // thread began it; else waited for if running, and off the finished.
  bool Withdraw(Job& job);
  bool HasRun(Job& job);  // since it was last queued
  std::vector<Job*> TakeFinished();  // finished reported jobs, once each

 private:
  class Waiting;
  void StartNext() DRAVELL_EXCLUDES(mutex_);
  void GoOnStarting(int index) DRAVELL_EXCLUDES(mutex_);
  void Work(int index) DRAVELL_EXCLUDES(mutex_);
  Job::State& StateOf(Job& job) DRAVELL_REQUIRES(mutex_) { return job.state_; }
  bool InHand(Job& job) DRAVELL_REQUIRES(mutex_);
  bool HasWork() DRAVELL_REQUIRES(mutex_) { return !urgent_.empty() || !queue_.empty(); }
  void Take(Job& job) DRAVELL_REQUIRES(mutex_);
  void MarkRan(Job& job) DRAVELL_REQUIRES(mutex_);
  void NoteQueued() DRAVELL_REQUIRES(mutex_);
  void Stop() DRAVELL_REQUIRES(mutex_);
  template <typename Ready>
  bool SpinUntil(Ready ready) const;

  const bool spin_;
  const std::function<WalkClock::Duration()> wall_;
  Mutex mutex_;
  // Something to run, or stop, for the active threads alone: waking one
  // for a job never wakes one that may not take it. The others wait on idle_.
  CondVar work_;
  CondVar idle_;
  CondVar ran_;      // a job has run
  CondVar started_;  // a thread was started, or none is being
  std::deque<Job*> urgent_ DRAVELL_GUARDED_BY(mutex_), queue_ DRAVELL_GUARDED_BY(mutex_);
  std::vector<Job*> finished_ DRAVELL_GUARDED_BY(mutex_);
  Job* awaited_ DRAVELL_GUARDED_BY(mutex_) = nullptr;  // by Await, never listed by TakeFinished meanwhile
  int waiting_ DRAVELL_GUARDED_BY(mutex_) = 0;  // the walk's thread, for a job to have run (Waiting)
  int active_ DRAVELL_GUARDED_BY(mutex_) = 0;
  int wanted_ DRAVELL_GUARDED_BY(mutex_) = 0;          // threads asked for, or as many as could be had
  bool starting_ DRAVELL_GUARDED_BY(mutex_) = false;   // a thread is being started, or starting the next
  std::vector<bool> busy_ DRAVELL_GUARDED_BY(mutex_);  // each thread's, from its start: running a job
  bool stop_ DRAVELL_GUARDED_BY(mutex_) = false;       // set by Stop alone
  std::vector<std::thread> threads_ DRAVELL_GUARDED_BY(mutex_);  // in the order of their indexes
  // For a thread spinning unlocked: stop_ (Stop writes both), the queues'
  // length (NoteQueued), whether finished_ may hold some, jobs run.
  std::atomic<bool> stopping_{false};
  std::atomic<size_t> queued_{0};
  std::atomic<bool> anyFinished_{false};
  std::atomic<unsigned> ranCount_{0};
};

}  // namespace dravell
