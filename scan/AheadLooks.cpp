/*
 * Decides from a running average of look times per kind whether a look a worker made earlier can
 * answer for one made on arrival. Begin queues looks ahead; Await collects one and clears begun_,
 * so each answer serves once. When Await refuses, the caller may use BeginNow and await again,
 * which then succeeds through onArrival_.
 */
#include "scan/AheadLooks.h"

#include <algorithm>

namespace dravell {

using namespace tuning::looks;

// With took 50 ms and typical 20 ms, the age limit is kStandsFor times 20 ms.
bool AheadLooks::StandsFor(Duration now, Duration started, Duration took, Duration typical) {
  return typical >= kRoundTrip && now - started <= kStandsFor * std::min(took, typical);
}

void AheadLooks::Look::Run() {
  Duration started = clock_.wall();
  error = Make();
  took_ = clock_.wall() - started;
}

bool AheadLooks::Await(Look& look, Duration arrival, const std::function<void()>& meanwhile) {
  if (!look.begun_) return false;
  // Left to a worker, but for where none takes work (reading ahead may
  // have stopped meanwhile): one still queued is begun after arrival.
  bool afterArrival = workers_.Await(look, /*help=*/false, meanwhile) || look.onArrival_;
  look.begun_ = false;
  NoteTime(look.kind_, look.took_);
  if (afterArrival) return true;
  // The average already includes this look's own time, noted above.
  if (!StandsFor(arrival, look.askedAt_, look.took_, time_[look.kind_].Value())) return false;
  ++counts_[look.kind_].used;
  return true;
}

void AheadLooks::BeginNow(Look& look, Duration now) {
  // Taken back first, so the same job is never queued twice.
  if (look.begun_ && workers_.Withdraw(look)) ++counts_[look.kind_].withdrawn;
  look.begun_ = true;
  look.onArrival_ = true;
  look.askedAt_ = now;
  ++counts_[look.kind_].begun;
  workers_.Queue({&look}, Workers::Turn::kFirst, /*reported=*/false);
}

bool AheadLooks::WorthMakingAhead(Kind kind) const {
  const MovingAverage<Duration>& time = time_[kind];
  return on_ && (time.Count() < kTimedFirst || time.Value() >= kRoundTrip);
}

void AheadLooks::Begin(const std::vector<Look*>& next, Duration now, bool again) {
  std::vector<Workers::Job*> jobs;
  for (Look* look : next) {
    if (look->begun_) {
      // HasRun comes before took_, which the worker writes while running.
      if (!again || !workers_.HasRun(*look) || now - look->askedAt_ <= look->took_)
        continue;
    }
    look->begun_ = true;
    look->onArrival_ = false;
    look->askedAt_ = now;
    jobs.push_back(look);
    ++counts_[look->kind_].begun;
  }
  workers_.Queue(jobs, Workers::Turn::kUrgent, /*reported=*/false);
}

void AheadLooks::Drop(Look& look) {
  // A look Await already collected has nothing to withdraw.
  if (!look.begun_) return;
  look.begun_ = false;
  if (workers_.Withdraw(look)) ++counts_[look.kind_].withdrawn;
}

}  // namespace dravell
