// The width of reading ahead on a share, chosen on a virtual clock against
// simulated servers: with w reads in flight, each read takes the time the
// server needs for it at w, and they finish w at a time.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "scan/ShareWidth.h"

namespace dravell {
namespace {

using std::chrono::microseconds;

class Simulation {
 public:
  explicit Simulation(int widest = 0) : control_(32, [this] { return std::chrono::nanoseconds(wall_); }, widest) {}

  // Where listings give no kinds: how long a look-up of one takes with w
  // in flight; each folder read ahead then has kLookups of them, made
  // after its listing.
  std::function<microseconds(int w)> lookup;
  static constexpr int kLookups = 12;

  // Reads `folders` folders; how many were read at each width. `each`:
  // how long one read takes with w in flight (w = 0: the walk's own);
  // `together`: how many of them are in flight at once, w unless told.
  std::map<int, int> Walk(const std::function<microseconds(int w)>& each, int folders,
                          int together = 0) {
    std::map<int, int> at;
    for (int i = 0; i < folders; ++i) {
      int w = control_.Width();
      ++at[w];
      microseconds took = each(w);
      if (w == 0) {
        if (lookup) took += kLookups * lookup(0);  // one after the other
        wall_ += std::chrono::nanoseconds(took).count();
        control_.ReadAlone(took);
      } else {
        // Read ahead, its look-ups are made side by side, one a worker,
        // and the read kept workers busy for all of them.
        microseconds part = lookup ? lookup(w) : microseconds(0);
        int parts = lookup ? kLookups : 0;
        wall_ += std::chrono::nanoseconds(took + parts * part).count() / (together > 0 ? together : w);
        for (int i = 0; i < parts; ++i) control_.Typed(part, 1);
        control_.AfterRead(took + parts * part);
      }
      control_.Entered(20);
    }
    return at;
  }
  int Width() const { return control_.Width(); }

 private:
  long long wall_ = 0;
  ShareWidth control_;
};

double Share(const std::map<int, int>& at, int width, int folders) {
  auto it = at.find(width);
  return it == at.end() ? 0 : static_cast<double>(it->second) / folders;
}

const auto kConcurrent = [](int) { return microseconds(3000); };
// One request at a time: a read waits for all those in flight before it.
const auto kOneAtATime = [](int w) { return microseconds(3000 * std::max(1, w)); };
// Four at once: past four in flight, reads queue.
const auto kFourAtOnce = [](int w) { return microseconds(3000 * std::max(1, (w + 3) / 4)); };

TEST(ShareWidth, ItBeginsWithNoneThenReadsAsWideAsAllowedWhereReadsOverlap) {
  struct Case {
    const char* server;
    std::function<microseconds(int)> each;
  } cases[] = {{"concurrent", kConcurrent}, {"four at once", kFourAtOnce}};
  for (const Case& c : cases) {
    Simulation s;
    EXPECT_EQ(s.Width(), 0) << c.server;
    auto at = s.Walk(c.each, 5000);
    EXPECT_EQ(at[0], 1) << c.server << ": the first read, alone, is the measure";
    EXPECT_EQ(s.Width(), 32) << c.server;
    // The try at a few in flight lasts one window (20 ms of reads).
    EXPECT_GT(Share(at, 32, 5000), 0.98) << c.server;
  }
}

// Nothing overlaps: reading ahead only adds look-ups, so none is read
// ahead but for tries, less and less often.
// Where listings give no kinds, a read ahead is mostly its look-ups, each
// on a worker of its own: they too wait for all those before them.
TEST(ShareWidth, AServerThatAnswersOneAtATimeIsReadOneFolderAtATime) {
  for (bool kinds : {true, false}) {
    SCOPED_TRACE(kinds ? "listings with kinds" : "no kinds");
    Simulation s(kinds ? 0 : 64);
    if (!kinds) s.lookup = kOneAtATime;
    auto at = s.Walk(kOneAtATime, 20000);
    EXPECT_EQ(s.Width(), 0);
    EXPECT_GT(Share(at, 0, 20000), 0.99);
    EXPECT_EQ(at.count(32), 0u) << "never read wide";
    auto later = s.Walk(kOneAtATime, 20000);
    EXPECT_LT(Share(later, tuning::share::kFirstWindow, 20000), Share(at, tuning::share::kFirstWindow, 20000))
        << "tries grow rarer";
  }
}

// A server that was busy with others, then is not: a try finds it out.
TEST(ShareWidth, ItWidensAgainWhenTheServerStartsAnsweringConcurrently) {
  Simulation s;
  s.Walk(kOneAtATime, 2000);
  ASSERT_EQ(s.Width(), 0);
  auto at = s.Walk(kConcurrent, 20000);
  EXPECT_EQ(s.Width(), 32);
  EXPECT_GT(Share(at, 32, 20000), 0.5);
}

// Reads that are never in flight together (the walk takes each listing as
// soon as it comes) show no gain to have: none.
TEST(ShareWidth, ReadsNeverInFlightTogetherAreNoGain) {
  Simulation s;
  auto at = s.Walk(kConcurrent, 5000, /*together=*/1);
  EXPECT_EQ(s.Width(), 0);
  EXPECT_EQ(at.count(32), 0u);
  EXPECT_GT(Share(at, 0, 5000), 0.9);
}

// Where listings give no kinds, beyond the usual width: doubled while a
// look-up takes about what it takes with few in flight, halved for good
// where it takes much longer. Where listings give kinds, never beyond.
TEST(ShareWidth, BeyondThirtyTwoOnlyAsWideAsTheServerAnswersLookUpsAtOnce) {
  struct Case {
    const char* server;
    int atOnce;  // look-ups it answers at once; 0: as many as come
    bool kinds;  // its listings give them
    int width;   // where the walk stays
    int slowFor = 0;  // folders, from the 1,000th, whose look-ups take twice as long
  } cases[] = {
      {"as many as come", 0, false, 64},
      {"48 at once", 48, false, 64},
      {"40 at once", 40, false, 32},
      {"as many as come, listings with kinds", 0, true, 32},
      {"as many as come, slow for a moment", 0, false, 64, 40},
      {"as many as come, slow from then on", 0, false, 32, 1 << 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    Simulation s(64);
    long folders = 0;
    if (!c.kinds)
      s.lookup = [&](int w) {
        double queued = c.atOnce > 0 ? std::max(1.0, static_cast<double>(w) / c.atOnce) : 1.0;
        ++folders;
        if (folders >= 1000 && folders < 1000 + c.slowFor) queued *= 2;
        return microseconds(static_cast<long>(3000 * queued));
      };
    auto at = s.Walk(kConcurrent, 20000);
    EXPECT_EQ(s.Width(), c.width);
    EXPECT_GT(Share(at, c.width, 20000), 0.9) << "it stays there";
    for (const auto& [width, folders] : at) EXPECT_LE(width, 64);
  }
}

TEST(ShareWidth, NoneAllowedIsNone) {
  ShareWidth control(0, [] { return std::chrono::nanoseconds(0); });
  EXPECT_EQ(control.ReadAlone(microseconds(3000)), 0);
  EXPECT_EQ(control.Entered(20), 0);
}

}  // namespace
}  // namespace dravell
