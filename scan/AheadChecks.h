#pragma once
// On a share, telling that a folder read ahead is unchanged is a round
// trip to the server. So the workers look up the next few folders the walk
// will reach while it makes its own look-up, and one made ahead stands for
// one made on arrival when it is recent enough (StandsFor). Locally a
// look-up costs less than the bookkeeping: none is made ahead.
//
// The walk's thread only, but for Check::Run. Moments are the walk's
// clock read on the walk's thread; a check's own time is taken where it
// runs.

#include <string_view>
#include <system_error>
#include <vector>

#include "platform/FileSystem.h"
#include "scan/MovingAverage.h"
#include "scan/WalkClock.h"
#include "scan/Workers.h"

namespace dravell {

class AheadChecks {
 public:
  using Duration = WalkClock::Duration;

  // The look-up of one folder read ahead, in its parent (held meanwhile).
  class Check : public Workers::Job {
   public:
    Check(FileSystem& fs, const WalkClock& clock, Folder& parent, std::string_view name)
        : fs_(fs), clock_(clock), parent_(parent), name_(name) {}
    void Run() override;
    std::error_code error;
    FolderStamp stamp;

   private:
    friend class AheadChecks;
    FileSystem& fs_;
    const WalkClock& clock_;
    Folder& parent_;
    std::string_view name_;
    bool begun_ = false;
    Duration asked_{};  // when the walk asked for it: no later than it began
    Duration took_{};
  };

  AheadChecks(Workers& workers, bool onAShare) : workers_(workers), on_(onAShare) {}
  bool On() const { return on_; }

  // On arrival at the folder `check` is for: true when a check begun for
  // it stands for one made now (waited for if still running); its stamp
  // and error are then the answer. False: the walk looks it up now, and
  // notes how long that took.
  bool Take(Check& check, Duration arrival);
  void NoteTime(Duration took) { time_.Add(took); }
  // A check that comes back at once is not worth making ahead: many made
  // ahead would go stale and be made again, more requests to a server
  // that is busy enough.
  bool WorthMakingAhead() const;
  // Begins the checks of the next folders the walk will reach, but for
  // those on their way already or made less than their own duration ago.
  void Begin(const std::vector<Check*>& next, Duration now);
  // The folder is dropped: its check no longer wanted.
  void Drop(Check& check);
  // Checks begun so far, those taken back before a reader began them, and
  // those made that stood for one on arrival.
  size_t Begun() const { return begun_; }
  size_t Withdrawn() const { return withdrawn_; }
  size_t Used() const { return used_; }

  // How many folders ahead are worth checking: about as many as the walk
  // goes through while one check comes back.
  static constexpr size_t kAhead = 8;
  // What takes less than this comes back at once: no round trip to a
  // server, nothing worth making ahead, nothing that stands for a look
  // made now.
  static constexpr Duration kRoundTrip = std::chrono::microseconds(300);
  // Whether a look begun at `started` that took `took`, against `typical`
  // for such looks lately, stands at `now` for one made then: it began no
  // longer before than twice the time it took (about as old as what a look
  // made now would show by the time it came back). The typical time bounds
  // it, so that one held up on a busy machine does not stand for longer.
  static bool StandsFor(Duration now, Duration started, Duration took, Duration typical);

 private:
  Workers& workers_;
  bool on_;
  MovingAverage<Duration> time_;  // a check's, lately
  size_t begun_ = 0, withdrawn_ = 0, used_ = 0;
};

}  // namespace dravell
