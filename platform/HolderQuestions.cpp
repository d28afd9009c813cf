#include "platform/HolderQuestions.h"

#include <condition_variable>
#include <mutex>

#include "platform/DetachedThread.h"

namespace dravell {
namespace {

// The longest wait between two looks at the clock (and two calls of
// whileWaiting): short enough for a window to repaint smoothly.
constexpr auto kLookAtTheClock = std::chrono::milliseconds(20);

// What a question's thread and its asker share; it lives as long as either.
struct Pending {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;  // GUARDED_BY(mutex)
};

}  // namespace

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
  auto pending = std::make_shared<Pending>();
  bool started = StartDetached([pending, job = std::move(job)] {
    try {
      job();
    } catch (...) {
      // No answer: the asker finds none.
    }
    std::lock_guard<std::mutex> lock(pending->mutex);
    pending->done = true;
    pending->ended.notify_all();
  });
  // No thread to spare: no one is named, as where a service can't answer.
  if (!started) return false;
  std::unique_lock<std::mutex> lock(pending->mutex);
  while (!pending->done) {
    if (options_.now() >= end) {
      Silence(service, Untold::Why::Late);
      return false;
    }
    pending->ended.wait_for(lock, kLookAtTheClock);
    if (pending->done || !options_.whileWaiting) continue;
    lock.unlock();
    options_.whileWaiting();
    lock.lock();
  }
  return true;
}

}  // namespace dravell
