#include "platform/HolderQuestions.h"

#include <map>

#include "platform/DetachedThread.h"
#include "platform/Mutex.h"

namespace dravell {
namespace {

// The longest wait between two looks at the clock (and two calls of
// whileWaiting): short enough for a window to repaint smoothly.
constexpr auto kLookAtTheClock = std::chrono::milliseconds(20);

// So many questions of one service still blocked after their askers gave
// up, and it is not asked at all, whatever the run: one that hangs for
// good would cost a thread each run, and the Restart Manager one of the 64
// sessions a user may have open.
constexpr int kMostAbandoned = 8;

// The questions given up on and still blocked, by service, for the whole
// program.
struct Abandoned {
  Mutex mutex;
  std::map<std::string, int> blocked DRAVELL_GUARDED_BY(mutex);
};
Abandoned& AbandonedQuestions() {
  static Abandoned* all = new Abandoned;  // never destroyed: blocked threads may outlive main
  return *all;
}

void CountAbandoned(const std::string& service, int change) {
  Abandoned& all = AbandonedQuestions();
  MutexLock lock(all.mutex);
  if ((all.blocked[service] += change) <= 0) all.blocked.erase(service);
}

// What a question's thread and its asker share; it lives as long as either.
struct Pending {
  Mutex mutex;  // taken before the abandoned questions' own
  CondVar ended;
  bool done DRAVELL_GUARDED_BY(mutex) = false;
  bool abandoned DRAVELL_GUARDED_BY(mutex) = false;
  std::string service;  // set before the thread starts, then only read
};

}  // namespace

int HolderQuestions::StillBlocked(const std::string& service) {
  Abandoned& all = AbandonedQuestions();
  MutexLock lock(all.mutex);
  auto it = all.blocked.find(service);
  return it == all.blocked.end() ? 0 : it->second;
}

HolderQuestions::HolderQuestions(Options options) : options_(std::move(options)) {
  if (!options_.now)
    options_.now = [] { return std::chrono::steady_clock::now().time_since_epoch(); };
}

std::optional<Untold> HolderQuestions::Silence(const std::string& service) const {
  for (const Untold& u : silent_)
    if (u.service == service) return u;
  return std::nullopt;
}

bool HolderQuestions::Wait(const std::string& service, Moment end, std::function<void()> job) {
  // The file's time went to the questions before: this service was not
  // slow, it is simply not asked about this file.
  if (options_.now() >= end) return false;
  if (StillBlocked(service) >= kMostAbandoned) {
    Silence(service, Untold::Why::Late);
    return false;
  }
  auto pending = std::make_shared<Pending>();
  pending->service = service;
  bool started = StartDetached([pending, job = std::move(job)] {
    try {
      job();
    } catch (...) {
      // No answer: the asker finds none.
    }
    MutexLock lock(pending->mutex);
    pending->done = true;
    if (pending->abandoned) CountAbandoned(pending->service, -1);
    pending->ended.NotifyAll();
  });
  // No thread to spare: no one is named, as where a service can't answer.
  if (!started) return false;
  MutexLock lock(pending->mutex);
  while (!pending->done) {
    if (options_.now() >= end) {
      pending->abandoned = true;
      CountAbandoned(service, +1);
      Silence(service, Untold::Why::Late);
      return false;
    }
    pending->ended.WaitFor(lock, kLookAtTheClock);
    if (pending->done || !options_.whileWaiting) continue;
    lock.Unlock();
    options_.whileWaiting();
    lock.Lock();
  }
  return true;
}

}  // namespace dravell
