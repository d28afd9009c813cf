/*
 * Runs jobs on worker threads, with the walk's thread able to take a job back or run one itself. A
 * job goes from Queued to Running to Ran under the mutex, which also guards both queues and the
 * finished list; the atomics merely give spinning threads a hint, and what they saw is tested
 * again under the lock. The queues hold plain pointers, so a job must outlive its stay in them.
 * Whoever claims a job must run it with RunHere, or a wait for it would not end.
 */
#include "scan/Workers.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace dravell {
namespace {

// A wait that is mostly short (the other thread is about to deliver) costs
// far less spun than slept: sleeping and being woken is two system calls
// and two switches, more than a local folder read.
constexpr WalkClock::Duration kSpin = std::chrono::microseconds(50);

template <typename Container, typename T>
bool EraseOne(Container& c, const T& value) {
  auto it = std::find(c.begin(), c.end(), value);
  if (it == c.end()) return false;
  c.erase(it);
  return true;
}

}  // namespace

// Tests `ready` on each pass but reads the clock on every 64th, as a reading costs more than a
// test. The spin may therefore overrun kSpin a little; false means the time ran out.
template <typename Ready>
bool Workers::SpinUntil(Ready ready) const {
  auto until = wall_() + kSpin;
  for (unsigned i = 1;; ++i) {
    if (ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    if ((i & 63) == 0 && wall_() > until) return false;
  }
}

// Jobs still queued are dropped unrun, while one already running is finished before its thread is
// joined. The wait for starting_ keeps threads_ from growing during the joins, which are made
// unlocked because the workers need the mutex to leave.
Workers::~Workers() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    stop_ = true;
    stopping_.store(true);
    started_.wait(lock, [&] { return !starting_; });  // no thread is started after this
  }
  work_.notify_all();
  idle_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void Workers::SetActive(int active) {
  bool start = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (active > wanted_) {
      wanted_ = active;
      busy_.resize(static_cast<size_t>(wanted_));
    }
    active_ = active;
    // A chain of starts already under way reads the raised wanted_ itself, so a second is not
    // begun. SetActive(4) with no threads starts index 0 here; 0 starts 1, and so on until thread
    // 3 finds four and clears starting_.
    if (!starting_ && static_cast<int>(threads_.size()) < wanted_) start = starting_ = true;
  }
  work_.notify_all();  // those made idle leave it
  idle_.notify_all();
  if (start) StartNext();
}

int Workers::Available() {
  std::lock_guard<std::mutex> lock(mutex_);
  return wanted_;
}

// Starting a thread costs the system a fraction of a millisecond, which
// the walk would spend waiting with nothing in flight: the walk's thread
// starts only the first of those it wants, and each thread started starts
// the next before it takes work. One is started at a time (starting_), so
// that a thread's index is its place in threads_.
void Workers::StartNext() {
  std::unique_lock<std::mutex> lock(mutex_);
  int index = static_cast<int>(threads_.size());
  // The new thread needs the mutex too. The index stays right while unlocked, since starting_
  // keeps anyone else from adding a thread.
  lock.unlock();
  std::thread thread;
  try {
    thread = std::thread([this, index] {
      GoOnStarting(index);
      Work(index);
    });
  } catch (const std::system_error&) {
  }
  lock.lock();
  if (thread.joinable()) {
    threads_.push_back(std::move(thread));
  } else {  // no more can be had
    // If the third thread fails, index is 2: wanted_ becomes 2 and active_ at most 2, so no count
    // includes a thread that does not exist. A later SetActive asking for more tries again.
    wanted_ = index;
    active_ = std::min(active_, wanted_);
    starting_ = false;
  }
  started_.notify_all();
}

void Workers::GoOnStarting(int index) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    started_.wait(lock, [&] { return static_cast<int>(threads_.size()) > index; });  // its starter kept it
    // Tested and cleared under one lock, so SetActive either sees starting_ still set and its new
    // wanted_ is read here, or sees it clear and starts a thread itself.
    if (stop_ || static_cast<int>(threads_.size()) >= wanted_) {
      starting_ = false;
      started_.notify_all();
      return;
    }
  }
  StartNext();
}

void Workers::Queue(Job& job, bool urgent, bool reported) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job.progress_ = Progress::Queued;
    job.urgent_ = urgent;
    job.reported_ = reported;
    (urgent ? urgent_ : queue_).push_back(&job);
    NoteQueued();
  }
  work_.notify_one();
}

void Workers::QueueFirst(Job& job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job.progress_ = Progress::Queued;
    job.urgent_ = true;
    job.reported_ = false;
    urgent_.push_front(&job);
    NoteQueued();
  }
  work_.notify_one();
}

void Workers::Queue(const std::vector<Job*>& jobs, bool urgent, bool reported) {
  if (jobs.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Job* job : jobs) {
      job->progress_ = Progress::Queued;
      job->urgent_ = urgent;
      job->reported_ = reported;
      (urgent ? urgent_ : queue_).push_back(job);
    }
    NoteQueued();
  }
  // One thread woken a job: waking them all would have every idle one
  // fight for the mutex, and most of them go back to sleep.
  for (size_t i = 0; i < jobs.size(); ++i) work_.notify_one();
}

Workers::Progress Workers::ProgressOf(Job& job) {
  std::lock_guard<std::mutex> lock(mutex_);
  return job.progress_;
}

// May block for as long as the job's Run takes. A job that was never queued comes back Idle at
// once.
Workers::Progress Workers::Withdraw(Job& job) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (job.progress_ == Progress::Queued) {
    EraseOne(job.urgent_ ? urgent_ : queue_, &job);
    NoteQueued();
    job.progress_ = Progress::Idle;
    return Progress::Idle;
  }
  if (job.progress_ == Progress::Running) {
    // Raised under the mutex before sleeping, so that Ran, which skips the wake-up when nobody
    // waits, cannot miss this thread.
    ++waiting_;
    ran_.wait(lock, [&] { return job.progress_ != Progress::Running; });
    --waiting_;
  }
  if (job.progress_ == Progress::Ran && job.reported_) EraseOne(finished_, &job);
  return job.progress_;
}

std::vector<Workers::Job*> Workers::TakeFinished() {
  std::vector<Job*> done;
  std::lock_guard<std::mutex> lock(mutex_);
  done.swap(finished_);
  // Cleared under the same lock as the swap: a job finishing later sets it again, and its news is
  // not lost.
  anyFinished_.store(false, std::memory_order_relaxed);
  return done;
}

bool Workers::TakeIfFinished(Job& job) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (job.progress_ != Progress::Ran) return false;
  if (job.reported_) EraseOne(finished_, &job);
  return true;
}

// Other than `awaited`, a job comes from the ordinary queue alone; urgent ones are left to the
// workers.
Workers::Job* Workers::Claim(Job& awaited) {
  std::lock_guard<std::mutex> lock(mutex_);
  Job* job = nullptr;
  if (awaited.progress_ == Progress::Queued)
    job = &awaited;
  else if (spin_ && !queue_.empty())
    job = queue_.front();
  if (!job) return nullptr;
  EraseOne(job->urgent_ ? urgent_ : queue_, job);
  NoteQueued();
  job->progress_ = Progress::Running;
  return job;
}

// With active_ at 0, say because no thread could be started, AwaitRan would sleep on a queued job
// that no worker takes.
bool Workers::ClaimIfNoneWorks(Job& awaited) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (awaited.progress_ != Progress::Queued || active_ > 0) return false;
  EraseOne(awaited.urgent_ ? urgent_ : queue_, &awaited);
  NoteQueued();
  awaited.progress_ = Progress::Running;
  return true;
}

void Workers::RunHere(Job& job) {
  job.Run();
  std::unique_lock<std::mutex> lock(mutex_);
  Ran(job, lock);
}

void Workers::AwaitChange(Job& awaited) {
  unsigned seen = ranCount_.load(std::memory_order_relaxed);
  // An unreported job finishing ends this spin, but not the wait below, which looks at `awaited`
  // and finished_.
  if (spin_) SpinUntil([&] { return ranCount_.load(std::memory_order_relaxed) != seen; });
  std::unique_lock<std::mutex> lock(mutex_);
  ++waiting_;
  ran_.wait(lock, [&] { return awaited.progress_ != Progress::Running || !finished_.empty(); });
  --waiting_;
}

void Workers::AwaitRan(Job& awaited) {
  std::unique_lock<std::mutex> lock(mutex_);
  ++waiting_;
  ran_.wait(lock, [&] {
    return awaited.progress_ == Progress::Ran || awaited.progress_ == Progress::Idle || !finished_.empty();
  });
  --waiting_;
}

// The caller must hold the mutex; `lock` is passed to show it.
void Workers::Ran(Job& job, std::unique_lock<std::mutex>& lock) {
  (void)lock;
  job.progress_ = Progress::Ran;
  if (job.reported_) {
    finished_.push_back(&job);
    anyFinished_.store(true, std::memory_order_release);
  }
  ranCount_.fetch_add(1, std::memory_order_relaxed);
  if (waiting_ > 0) ran_.notify_all();
}

// To be called under the mutex after each change to either queue, or spinning workers act on an
// old length.
void Workers::NoteQueued() {
  queued_.store(urgent_.size() + queue_.size(), std::memory_order_relaxed);
}

int Workers::Unoccupied() {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t free = static_cast<size_t>(std::count(busy_.begin(), busy_.begin() + active_, false));
  size_t queued = urgent_.size() + queue_.size();
  // Four active, one running and two queued gives 3 - 2 = 1. Compared first because the unsigned
  // difference would wrap when more are queued than free.
  return free > queued ? static_cast<int>(free - queued) : 0;
}

void Workers::Work(int index) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto active = [&] { return index < active_; };
  auto hasWork = [&] { return !urgent_.empty() || !queue_.empty(); };
  for (;;) {
    idle_.wait(lock, [&] { return stop_ || active(); });
    if (spin_ && !hasWork() && !stop_) {
      lock.unlock();
      SpinUntil([&] { return queued_.load(std::memory_order_relaxed) > 0 || stopping_.load(); });
      lock.lock();
    }
    work_.wait(lock, [&] { return stop_ || !active() || hasWork(); });
    // Stopping comes before any work still queued.
    if (stop_) return;
    // Made inactive while waiting, the thread goes back to idle_, so that a notify_one on work_ is
    // not spent on it.
    if (!active() || !hasWork()) continue;
    std::deque<Job*>& from = urgent_.empty() ? queue_ : urgent_;
    Job* job = from.front();
    from.pop_front();
    NoteQueued();
    job->progress_ = Progress::Running;
    busy_[static_cast<size_t>(index)] = true;
    lock.unlock();
    job->Run();
    lock.lock();
    busy_[static_cast<size_t>(index)] = false;
    Ran(*job, lock);
  }
}

}  // namespace dravell
