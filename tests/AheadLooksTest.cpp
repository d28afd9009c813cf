// The looks the walk has made for it on a share, taken on arrival: a
// folder's stamp, a file's size and time, a file's text, each answered
// whatever the workers are doing, even where none takes work any more
// (reading ahead stopped after the look was queued).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "MemoryFileSystem.h"
#include "scan/AheadLooks.h"
#include "scan/Workers.h"
#include "search/SearchRun.h"

namespace dravell {
namespace {

using testing::MemoryFileSystem;

size_t EntryNamed(const Folder& folder, std::string_view name) {
  for (size_t i = 0; i < folder.Count(); ++i)
    if (folder.Name(i) == name) return i;
  ADD_FAILURE() << "no entry " << name;
  return 0;
}

// A read ahead, as far as the workers are concerned.
struct Read : Workers::Job {
  void Run() override {}
};

TEST(AheadLooks, ALookTheWalkWaitsForIsAnsweredWhetherOrNotAWorkerTakesIt) {
  const std::string kPath = "\\\\SRV\\DATA";
  for (int active : {1, 0}) {
    SCOPED_TRACE(active ? "a worker takes it" : "no worker takes work any more");
    MemoryFileSystem fs({true, 0, false, 300 * testing::VirtualClock::kMicrosecond});
    fs.AddFile("/m/tree/A/PDOXUSRS.LCK", std::string(kNetPathOffset, 'x') + kPath + std::string(1, '\0'));
    WalkClock clock = fs.Clock().ForWalk(1);
    Folder root, a;
    ASSERT_FALSE(fs.ReadFolder("/m/tree", root));
    ASSERT_FALSE(fs.ReadSubfolder(root, "A", a));
    size_t lock = EntryNamed(a, "PDOXUSRS.LCK");

    Workers workers(/*spin=*/false, clock.wall);
    workers.SetActive(1);
    // A read that finished before the walk waits for a look.
    Read read;
    workers.Queue({&read}, Workers::Turn::kInTurn, /*reported=*/true);
    while (!workers.HasRun(read)) std::this_thread::yield();
    workers.SetActive(active);
    AheadLooks checks(workers, /*onAShare=*/true);
    AheadLooks::Probe check(fs, clock, root, "A");
    AheadLooks::FactsLook facts(fs, clock, a, lock);
    AheadLooks::TextLook text(fs, clock, a, lock, kNetPathOffset);
    size_t takenIn = 0;
    for (AheadLooks::Look* look : {static_cast<AheadLooks::Look*>(&check), static_cast<AheadLooks::Look*>(&facts),
                                    static_cast<AheadLooks::Look*>(&text)}) {
      checks.BeginNow(*look, clock.wall());
      EXPECT_TRUE(checks.Await(*look, clock.wall(), [&] { takenIn += workers.TakeFinished().size(); }));
      EXPECT_FALSE(look->error) << look->error.message();
    }
    EXPECT_TRUE(check.stamp.known);
    EXPECT_EQ(facts.facts.size, kNetPathOffset + kPath.size() + 1);
    EXPECT_EQ(text.text, kPath);
    // Made on the walk's thread, each once, the finished read taken in as
    // the walk waited (a worker may be done before the walk looks: then
    // nothing to wait).
    if (active == 0) {
      EXPECT_EQ(takenIn, 1u) << "the walk kept its reads going";
    }
    // Made for the walk as it waits: none stood for one made ahead.
    EXPECT_EQ(checks.CountsOf(AheadLooks::kFolder).used + checks.CountsOf(AheadLooks::kFacts).used +
                  checks.CountsOf(AheadLooks::kText).used,
              0u);
  }
}

}  // namespace
}  // namespace dravell
