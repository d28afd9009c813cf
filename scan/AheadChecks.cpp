#include "scan/AheadChecks.h"

#include <algorithm>

namespace dravell {

// With took at 5 ms and typical at 1 ms, the look stands until 2 ms after it started.
bool AheadChecks::StandsFor(Duration now, Duration started, Duration took, Duration typical) {
  return typical >= kRoundTrip && now - started <= 2 * std::min(took, typical);
}

void AheadChecks::Check::Run() {
  Duration started = clock_.wall();
  error = fs_.StampOf(parent_, name_, stamp);
  took_ = clock_.wall() - started;
}

bool AheadChecks::Take(Check& check, Duration arrival) {
  if (!check.begun_) return false;
  check.begun_ = false;
  Workers::Progress progress = workers_.Withdraw(check);
  if (progress == Workers::Progress::Idle) ++withdrawn_;
  if (progress != Workers::Progress::Ran) return false;
  NoteTime(check.took_);
  if (!StandsFor(arrival, check.asked_, check.took_, time_.Value())) return false;
  ++used_;
  return true;
}

bool AheadChecks::WorthMakingAhead() const { return time_.Count() < kAhead || time_.Value() >= kRoundTrip; }

void AheadChecks::Begin(const std::vector<Check*>& next, Duration now) {
  std::vector<Workers::Job*> jobs;
  for (Check* check : next) {
    if (check->begun_) {
      Workers::Progress p = workers_.ProgressOf(*check);
      if (p != Workers::Progress::Ran || now - check->asked_ <= check->took_) continue;
    }
    check->begun_ = true;
    check->asked_ = now;
    jobs.push_back(check);
    ++begun_;
  }
  workers_.Queue(jobs, /*urgent=*/true, /*reported=*/false);
}

void AheadChecks::Drop(Check& check) {
  if (!check.begun_) return;
  check.begun_ = false;
  if (workers_.Withdraw(check) == Workers::Progress::Idle) ++withdrawn_;
}

}  // namespace dravell
