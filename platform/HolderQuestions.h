#pragma once
// How one run asks the system who holds the files it keeps. A question
// runs on a thread of its own and gets `limit` in all, read on the run's
// clock; the caller waits for it, calling `whileWaiting` between looks at
// the clock (a window keeps repainting meanwhile). A question past its
// limit is abandoned: its thread goes on until the call it is blocked in
// returns, touching only what it owns, and the program may end before
// that. A service that was late, or refused, is not asked again by this
// run: a tree of a hundred held files costs one limit, not a hundred.
//
// Threads: an instance belongs to the one thread of its run; questions
// see only what they were given.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "platform/FileHolder.h"

namespace dravell {

enum class HolderService { RestartManager, kCount };

class HolderQuestions {
 public:
  using Clock = std::function<std::chrono::nanoseconds()>;
  struct Options {
    Clock now;  // steady; the machine's own when empty
    std::chrono::nanoseconds limit = std::chrono::seconds(2);
    std::function<void()> whileWaiting;  // may throw: the wait is then abandoned too
  };
  HolderQuestions() : HolderQuestions(Options{}) {}
  explicit HolderQuestions(Options options);

  // Why the service is no longer asked in this run; None while it is.
  HoldersUntold Silence(HolderService service) const { return silence_[static_cast<int>(service)]; }
  // The service refused this user: it is not asked again.
  void Refused(HolderService service) { Silence(service, HoldersUntold::Refused); }

  // The answer of `question`, when the service may still be asked and
  // answers in time; none otherwise (Silence then tells why, when it was
  // late). A question that throws has no answer.
  template <typename Answer>
  std::optional<Answer> Ask(HolderService service, std::function<Answer()> question) {
    if (Silence(service) != HoldersUntold::None) return std::nullopt;
    auto answer = std::make_shared<std::optional<Answer>>();
    if (!Wait(service, [answer, question = std::move(question)] { *answer = question(); })) return std::nullopt;
    return std::move(*answer);
  }

 private:
  // Runs `job` on a thread of its own; true once it has ended, false when
  // no thread could be had or the limit passed first.
  bool Wait(HolderService service, std::function<void()> job);
  void Silence(HolderService service, HoldersUntold why) { silence_[static_cast<int>(service)] = why; }

  Options options_;
  HoldersUntold silence_[static_cast<int>(HolderService::kCount)] = {};
};

}  // namespace dravell
