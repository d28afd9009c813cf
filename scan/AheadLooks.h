#pragma once
// On a share, every look the walk makes on arrival at a folder is a round
// trip to the server: whether the folder read ahead is unchanged, and the
// size, time and text of each file it reports. So the workers make them
// for the next folders the walk will reach, as many as it goes through
// while one comes back, and one made ahead stands for one made on arrival
// when it is recent enough (StandsFor). Locally a look costs less than the
// bookkeeping: none is made ahead.
//
// The walk's thread only, but for Look::Run. Moments are the walk's clock
// read on the walk's thread; a look's own time is taken where it runs.

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/FileSystem.h"
#include "scan/MovingAverage.h"
#include "scan/Tuning.h"
#include "scan/WalkClock.h"
#include "scan/Workers.h"

namespace dravell {

class AheadLooks {
 public:
  using Duration = WalkClock::Duration;
  // A folder's stamp, a file's size and time, a file's text.
  enum Kind { kFolder, kFacts, kText, kKinds };

  // One look made ahead, in a folder held meanwhile.
  class Look : public Workers::Job {
   public:
    void Run() final;
    Kind kind() const { return kind_; }
    std::error_code error;

   protected:
    Look(Kind kind, FileSystem& fs, const WalkClock& clock) : fs_(fs), kind_(kind), clock_(clock) {}
    virtual std::error_code Make() = 0;
    FileSystem& fs_;

   private:
    friend class AheadLooks;
    const Kind kind_;
    const WalkClock& clock_;
    bool begun_ = false;
    bool onArrival_ = false;  // begun by BeginNow, for the walk waiting
    Duration askedAt_{};  // when the walk asked for it: no later than it began
    Duration took_{};
  };

  // The look-up of a folder read ahead, in its parent.
  class Probe : public Look {
   public:
    Probe(FileSystem& fs, const WalkClock& clock, Folder& parent, std::string_view name)
        : Look(kFolder, fs, clock), parent_(parent), name_(name) {}
    FolderStamp stamp;

   private:
    std::error_code Make() override { return fs_.StampOf(parent_, name_, stamp); }
    Folder& parent_;
    std::string_view name_;
  };

  // The size and time of entry i of a folder read ahead.
  class FactsLook : public Look {
   public:
    FactsLook(FileSystem& fs, const WalkClock& clock, const Folder& folder, size_t i)
        : Look(kFacts, fs, clock), folder_(folder), i_(i) {}
    FileFacts facts;

   private:
    std::error_code Make() override { return fs_.FactsAhead(folder_, i_, facts); }
    const Folder& folder_;
    size_t i_;
  };

  // The text of entry i from `offset`, as ReadText gives it, up to
  // tuning::looks::kMostText.
  class TextLook : public Look {
   public:
    TextLook(FileSystem& fs, const WalkClock& clock, const Folder& folder, size_t i, uint64_t offset)
        : Look(kText, fs, clock), folder_(folder), i_(i), offset_(offset) {}
    std::string text;

   private:
    std::error_code Make() override { return fs_.TextAhead(folder_, i_, offset_, tuning::looks::kMostText, text); }
    const Folder& folder_;
    size_t i_;
    uint64_t offset_;
  };

  AheadLooks(Workers& workers, bool onAShare) : workers_(workers), on_(onAShare) {}
  bool OnAShare() const { return on_; }

  // On arrival where `look` is for: true when one begun stands for one
  // made now; the walk waits for one being made (or about to be), running
  // `meanwhile` whenever other work finished, and one a worker only began
  // after `arrival` is as one made on arrival. Its answer is then in it.
  // False: the walk looks itself, or has it made now.
  bool Await(Look& look, Duration arrival, const std::function<void()>& meanwhile);
  // Begins the look at once, ahead of every other, whatever it was: for
  // one the walk waits for now.
  void BeginNow(Look& look, Duration now);
  void NoteTime(Kind kind, Duration took) { time_[kind].Add(took); }
  // A look that comes back at once is not worth making ahead: many made
  // ahead would go stale and be made again, more requests to a server
  // that is busy enough.
  bool WorthMakingAhead(Kind kind) const;
  // Begins the looks given that were never begun; `again`: and those that
  // have come back and are older than they took.
  void Begin(const std::vector<Look*>& next, Duration now, bool again);
  // The look is no longer wanted; waited for if running.
  void Drop(Look& look);

  struct Counts {
    size_t begun = 0;      // begun so far
    size_t withdrawn = 0;  // taken back before a reader began them
    size_t used = 0;       // made, and stood for one on arrival
  };
  const Counts& CountsOf(Kind kind) const { return counts_[kind]; }

  // Whether a look begun at `started` that took `took`, against `typical`
  // for such looks lately, stands at `now` for one made then: it began no
  // longer before than tuning::looks::kStandsFor times the time it took
  // (about as old as what a look made now would show by the time it came
  // back), while such looks take a round trip at all. The typical time
  // bounds it, so that one held up on a busy machine does not stand for
  // longer.
  static bool StandsFor(Duration now, Duration started, Duration took, Duration typical);

 private:
  Workers& workers_;
  bool on_;
  std::array<MovingAverage<Duration>, kKinds> time_;  // each kind's, lately
  std::array<Counts, kKinds> counts_;
};

}  // namespace dravell
