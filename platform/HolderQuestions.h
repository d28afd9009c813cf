#pragma once
// How one run asks the system who holds the files it keeps. A question
// runs on a thread of its own; the questions of one file (of the Restart
// Manager, of a file server) share `limit` in all, read on the run's
// clock, and the caller waits for each, calling `whileWaiting` between
// looks at the clock (a window keeps repainting meanwhile). A question
// past its file's limit is abandoned: its thread goes on until the call it
// is blocked in returns, touching only what it owns, and the program may
// end before that. A service that was late, or refused, is not asked
// again by this run: a tree of a hundred held files costs one limit, not a
// hundred.
//
// Threads: an instance belongs to the one thread of its run; questions
// see only what they were given.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileHolder.h"

namespace dravell {

class HolderQuestions {
 public:
  using Clock = std::function<std::chrono::nanoseconds()>;
  using Moment = std::chrono::nanoseconds;
  struct Options {
    Clock now;  // steady; the machine's own when empty
    std::chrono::nanoseconds limit = std::chrono::seconds(2);
    std::function<void()> whileWaiting;  // may throw: the wait is then abandoned too
  };
  HolderQuestions() : HolderQuestions(Options{}) {}
  explicit HolderQuestions(Options options);

  // When the questions of one file, asked from now, are given up: a file
  // gets the limit for all of them together.
  Moment FileDeadline() const { return options_.now() + options_.limit; }

  // Why the service (kRestartManager, a server) is no longer asked in this
  // run; none while it is.
  std::optional<Untold> Silence(const std::string& service) const;
  // The service refused this user: it is not asked again.
  void Refused(const std::string& service) { Silence(service, Untold::Why::Refused); }

  // How many questions of the service, in the whole program, were given
  // up on and are still blocked. Past a few, the service is taken as late
  // without being asked, in any run, until some of them return.
  static int StillBlocked(const std::string& service);

  // The answer of `question`, when the service may still be asked and
  // answers by `deadline`; none otherwise (Silence then tells why, when it
  // was late). A deadline already past asks nothing and finds no one
  // late. A question that throws has no answer.
  template <typename Answer>
  std::optional<Answer> Ask(const std::string& service, Moment deadline, std::function<Answer()> question) {
    if (Silence(service)) return std::nullopt;
    auto answer = std::make_shared<std::optional<Answer>>();
    if (!Wait(service, deadline, [answer, question = std::move(question)] { *answer = question(); }))
      return std::nullopt;
    return std::move(*answer);
  }
  template <typename Answer>
  std::optional<Answer> Ask(const std::string& service, std::function<Answer()> question) {
    return Ask(service, FileDeadline(), std::move(question));
  }

 private:
  // Runs `job` on a thread of its own; true once it has ended, false when
  // no thread could be had or the deadline passed first.
  bool Wait(const std::string& service, Moment deadline, std::function<void()> job);
  void Silence(const std::string& service, Untold::Why why) { silent_.push_back({why, service}); }

  Options options_;
  std::vector<Untold> silent_;  // a few at most: a search meets few servers
};

}  // namespace dravell
