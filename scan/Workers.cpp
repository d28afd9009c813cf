#include "scan/Workers.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "scan/EraseOne.h"
#include "scan/Tuning.h"

namespace dravell {

using namespace tuning::workers;

// The walk's thread counted among those waiting for a job to have run, for
// as long as it is in scope: a job's end notifies only while one waits.
// Made under the mutex, and ended before its scope lets the mutex go:
// Clang checks the first, and can't tie the destructor to Workers' mutex.
class Workers::Waiting {
 public:
  explicit Waiting(Workers& workers) DRAVELL_REQUIRES(workers.mutex_) : workers_(workers) { ++workers.waiting_; }
  ~Waiting() { --workers_.waiting_; }
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;

 private:
  Workers& workers_;
};

template <typename Ready>
bool Workers::SpinUntil(Ready ready) const {
  auto until = wall_() + kSpin;
  for (unsigned i = 1;; ++i) {
    if (ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    if (i % kSpinsPerClockRead == 0 && wall_() > until) return false;
  }
}

Workers::~Workers() {
  std::vector<std::thread> threads;
  {
    MutexLock lock(mutex_);
    Stop();
    while (starting_) started_.Wait(lock);  // no thread is started after this
    threads.swap(threads_);
  }
  work_.NotifyAll();
  idle_.NotifyAll();
  for (std::thread& t : threads) t.join();
}

int Workers::SetActive(int active) {
  bool start = false;
  {
    MutexLock lock(mutex_);
    if (active > wanted_) {
      wanted_ = active;
      busy_.resize(static_cast<size_t>(wanted_));
    }
    active_ = active;
    if (!starting_ && static_cast<int>(threads_.size()) < wanted_) start = starting_ = true;
  }
  work_.NotifyAll();  // those made idle leave it
  idle_.NotifyAll();
  if (start) StartNext();
  MutexLock lock(mutex_);
  return wanted_;
}

// Starting a thread costs the system a fraction of a millisecond, which
// the walk would spend waiting with nothing in flight: the walk's thread
// starts only the first of those it wants, and each thread started starts
// the next before it takes work. One is started at a time (starting_), so
// that a thread's index is its place in threads_.
void Workers::StartNext() {
  MutexLock lock(mutex_);
  int index = static_cast<int>(threads_.size());
  lock.Unlock();
  std::thread thread;
  try {
    thread = std::thread([this, index] {
      GoOnStarting(index);
      Work(index);
    });
  } catch (const std::system_error&) {
  }
  lock.Lock();
  if (thread.joinable()) {
    threads_.push_back(std::move(thread));
  } else {  // no more can be had
    wanted_ = index;
    active_ = std::min(active_, wanted_);
    starting_ = false;
  }
  started_.NotifyAll();
}

void Workers::GoOnStarting(int index) {
  {
    MutexLock lock(mutex_);
    while (static_cast<int>(threads_.size()) <= index) started_.Wait(lock);  // its starter kept it
    if (stop_ || static_cast<int>(threads_.size()) >= wanted_) {
      starting_ = false;
      started_.NotifyAll();
      return;
    }
  }
  StartNext();
}

void Workers::Queue(const std::vector<Job*>& jobs, Turn turn, bool reported) {
  if (jobs.empty()) return;
  {
    MutexLock lock(mutex_);
    for (Job* job : jobs) StateOf(*job) = {Progress::Queued, turn != Turn::kInTurn, reported};
    std::deque<Job*>& to = turn == Turn::kInTurn ? queue_ : urgent_;
    to.insert(turn == Turn::kFirst ? to.begin() : to.end(), jobs.begin(), jobs.end());
    NoteQueued();
  }
  // One thread woken a job: waking them all would have every idle one
  // fight for the mutex, and most of them go back to sleep.
  for (size_t i = 0; i < jobs.size(); ++i) work_.NotifyOne();
}

// One loop for both ways of waiting: the awaited job first, then what
// finished meanwhile, then a job to run here, then a spin and a sleep.
bool Workers::Await(Job& job, bool help, const std::function<void()>& meanwhile) {
  MutexLock lock(mutex_);
  const bool queued = StateOf(job).progress == Progress::Queued;
  awaited_ = &job;
  while (InHand(job)) {
    if (!finished_.empty()) {
      lock.Unlock();
      meanwhile();
      lock.Lock();
      continue;
    }
    Job* here = nullptr;
    if (StateOf(job).progress == Progress::Queued && (help || active_ == 0))
      here = &job;
    else if (help && spin_ && !queue_.empty())
      here = queue_.front();
    if (here) {
      Take(*here);
      lock.Unlock();
      here->RunningHere(here == &job);
      here->Run();
      lock.Lock();
      MarkRan(*here);
      continue;
    }
    if (help && spin_) {
      unsigned seen = ranCount_.load(std::memory_order_relaxed);
      lock.Unlock();
      SpinUntil([&] { return ranCount_.load(std::memory_order_relaxed) != seen; });
      lock.Lock();
    }
    Waiting waiting(*this);
    while (InHand(job) && finished_.empty()) ran_.Wait(lock);
  }
  awaited_ = nullptr;
  if (StateOf(job).progress == Progress::Ran && StateOf(job).reported) EraseOne(finished_, &job);
  return queued;
}

bool Workers::Withdraw(Job& job) {
  MutexLock lock(mutex_);
  if (StateOf(job).progress == Progress::Queued) {
    Take(job);
    StateOf(job).progress = Progress::Idle;
    return true;
  }
  if (StateOf(job).progress == Progress::Running) {
    Waiting waiting(*this);
    while (StateOf(job).progress == Progress::Running) ran_.Wait(lock);
  }
  if (StateOf(job).progress == Progress::Ran && StateOf(job).reported) EraseOne(finished_, &job);
  return false;
}

bool Workers::HasRun(Job& job) {
  MutexLock lock(mutex_);
  return StateOf(job).progress == Progress::Ran;
}

std::vector<Workers::Job*> Workers::TakeFinished() {
  std::vector<Job*> done;
  if (!anyFinished_.load(std::memory_order_acquire)) return done;
  MutexLock lock(mutex_);
  done.swap(finished_);
  // The job awaited stays for Await: the caller might end it while Await looks.
  if (awaited_ && EraseOne(done, awaited_)) finished_.push_back(awaited_);
  anyFinished_.store(!finished_.empty(), std::memory_order_relaxed);
  return done;
}

bool Workers::InHand(Job& job) {
  return StateOf(job).progress == Progress::Queued || StateOf(job).progress == Progress::Running;
}

// The one way to stop, and its mirror for the threads spinning unlocked.
void Workers::Stop() {
  stop_ = true;
  stopping_.store(true);
}

void Workers::NoteQueued() { queued_.store(urgent_.size() + queue_.size(), std::memory_order_relaxed); }

// Out of its queue, to run.
void Workers::Take(Job& job) {
  EraseOne(StateOf(job).urgent ? urgent_ : queue_, &job);
  NoteQueued();
  StateOf(job).progress = Progress::Running;
}

void Workers::MarkRan(Job& job) {
  StateOf(job).progress = Progress::Ran;
  if (StateOf(job).reported) {
    finished_.push_back(&job);
    anyFinished_.store(true, std::memory_order_release);
  }
  ranCount_.fetch_add(1, std::memory_order_relaxed);
  if (waiting_ > 0) ran_.NotifyAll();
}

int Workers::Unoccupied() {
  MutexLock lock(mutex_);
  size_t free = static_cast<size_t>(std::count(busy_.begin(), busy_.begin() + active_, false));
  size_t queued = urgent_.size() + queue_.size();
  return free > queued ? static_cast<int>(free - queued) : 0;
}

void Workers::Work(int index) {
  MutexLock lock(mutex_);
  for (;;) {
    while (!stop_ && index >= active_) idle_.Wait(lock);
    if (spin_ && !HasWork() && !stop_) {
      lock.Unlock();
      SpinUntil([&] { return queued_.load(std::memory_order_relaxed) > 0 || stopping_.load(); });
      lock.Lock();
    }
    while (!stop_ && index < active_ && !HasWork()) work_.Wait(lock);
    if (stop_) return;
    if (index >= active_ || !HasWork()) continue;
    std::deque<Job*>& from = urgent_.empty() ? queue_ : urgent_;
    Job* job = from.front();
    from.pop_front();
    NoteQueued();
    StateOf(*job).progress = Progress::Running;
    busy_[static_cast<size_t>(index)] = true;
    lock.Unlock();
    job->Run();
    lock.Lock();
    busy_[static_cast<size_t>(index)] = false;
    MarkRan(*job);
  }
}

}  // namespace dravell
