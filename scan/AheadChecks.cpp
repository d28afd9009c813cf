#include "scan/AheadChecks.h"

#include <algorithm>

namespace dravell {
namespace {

}  // namespace

bool AheadChecks::StandsFor(Clock::time_point now, Clock::time_point started, Clock::duration took,
                            Clock::duration typical) {
  return typical >= kRoundTrip && now - started <= 2 * std::min(took, typical);
}

void AheadChecks::Check::Run() {
  started_ = Clock::now();
  error = fs_.StampOf(parent_, name_, stamp);
  ended_ = Clock::now();
}

bool AheadChecks::Take(Check& check, Clock::time_point arrival) {
  if (!check.begun_) return false;
  check.begun_ = false;
  if (workers_.Withdraw(check) != Workers::Progress::Ran) return false;
  Clock::duration took = check.ended_ - check.started_;
  NoteTime(took);
  return StandsFor(arrival, check.started_, took, time_);
}

void AheadChecks::NoteTime(Clock::duration took) {
  time_ = timed_ == 0 ? took : (time_ * 7 + took) / 8;
  ++timed_;
}

bool AheadChecks::WorthMakingAhead() const { return timed_ < kAhead || time_ >= kRoundTrip; }

void AheadChecks::Begin(const std::vector<Check*>& next, Clock::time_point now) {
  std::vector<Workers::Job*> jobs;
  for (Check* check : next) {
    if (check->begun_) {
      Workers::Progress p = workers_.ProgressOf(*check);
      if (p != Workers::Progress::Ran || now - check->started_ <= check->ended_ - check->started_) continue;
    }
    check->begun_ = true;
    jobs.push_back(check);
  }
  workers_.Queue(jobs, /*urgent=*/true, /*reported=*/false);
}

void AheadChecks::Drop(Check& check) {
  if (!check.begun_) return;
  check.begun_ = false;
  workers_.Withdraw(check);
}

}  // namespace dravell
