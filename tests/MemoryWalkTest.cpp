// The walk and its reading ahead on a file system held in memory, on a
// virtual clock: trees of any shape, changed at a chosen event, failing on
// demand, aged without sleeping, unreadable without a second user. Its time
// moves as a server's does: each request waits its mount's round trip on
// the thread making it, each event costs the walk a modelled moment, and
// nothing else counts, so what the walk decides depends on the tree and
// the seed alone, on any machine at any load. As on the real file system,
// every case walks once one folder at a time (the reference) and once
// reading ahead, and the two reports must be identical but where a change
// falls inside a freshness window; here the file system also tells how
// often each folder was read and stamped, so that a listing read ahead can
// be seen to be used when its folder is unchanged, and read again when not.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "MemoryFileSystem.h"
#include "WalkReport.h"
#include "scan/Scrute.h"

namespace dravell {
namespace {

using testing::Difference;
using testing::Hook;
using testing::MemoryFileSystem;
using testing::Relative;
using testing::Report;
using testing::VirtualClock;
using testing::Walk;
using Counts = MemoryFileSystem::Counts;
using Options = MemoryFileSystem::Options;

constexpr int64_t kSecond = VirtualClock::kSecond;
constexpr int64_t kMicrosecond = VirtualClock::kMicrosecond;
// What the walk's handling of one event (a row, a folder, a pump) takes.
constexpr int64_t kEventWork = 5 * kMicrosecond;
// A pause of the walk long enough that no look made ahead before it stands
// for one made after it: far more than twice the slowest round trip here.
constexpr int64_t kPastEveryWindow = 100'000 * kMicrosecond;
const std::string kRoot = "/m/tree";
const std::string kAway = "/m/away";  // outside the walked tree

// Past the two seconds within which a folder's times prove nothing: the
// listings of a tree left this long are trusted while it stays unchanged.
void Age(MemoryFileSystem& fs) { fs.Clock().Advance(3 * kSecond); }

// A PDOXUSRS.LCK of 300 bytes (more for a long path) recording `netPath`.
std::string NetPathFile(const std::string& netPath) {
  std::string content = std::string(kNetPathOffset, 'x') + netPath;
  content.resize(std::max<size_t>(content.size() + 1, 300), '\0');
  return content;
}

// The names the walk reports files under, as the trees spell them.
const char* const kLockNames[] = {"PARADOX.LCK", "pdoxusrs.net", "PdoxUsrs.Lck", "PDOXUSRS.NET"};

struct Mount {
  const char* name;
  Options options;
};
const Mount kLocal{"local", {false, 0, false, 0}};
// A round trip at the least a share's takes.
const Mount kShare{"share", {true, 0, false, 300 * kMicrosecond}};
// A share whose listings give no entry's kind: each is looked up.
// Files' sizes and times asked of them, as where the listing gives none,
// each request a round trip of a millisecond.
const Mount kFactsOnAShare{"share, no listed facts", {true, 0, false, 1000 * kMicrosecond}};
const Mount kUntypedShare{"share, untyped listings", {true, 0, false, 300 * kMicrosecond, true}};
const Mount kMounts[] = {
    kLocal,
    kShare,
    {"local, listed facts", {false, 0, true, 0}},
    {"share, listed facts", {true, 0, true, 300 * kMicrosecond}},
    // A disk not yet cached, or a share mounted below: the walk waits, and
    // the width chosen as it goes moves.
    {"local, slow", {false, 0, false, 200 * kMicrosecond}},
    {"share, slow, listed facts", {true, 0, true, 3000 * kMicrosecond}},
    kUntypedShare,
};

// Waits, in real time, for what a worker is doing to be done; long enough
// for the slowest machine, and failing the test past that.
void AwaitCondition(const std::function<bool()>& done, const std::string& what) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "never happened: " << what;
      return;
    }
    std::this_thread::yield();
  }
}

// Keeps a walk from running ahead of its readers: waits until they have
// made every read (with its look-ups of entries' kinds), every check and
// every fetch of a file the walk has begun ahead (taken back ones aside),
// however slowly they run beside it. What stands for a look on arrival
// then follows from the tree and the seed, as on a machine whose readers
// keep up; without it, on a loaded one the walk makes most reads itself
// on arrival. Set up before the walk.
class Lockstep {
 public:
  explicit Lockstep(MemoryFileSystem& fs) : walker_(std::this_thread::get_id()) {
    fs.afterRead = [this](const std::string& path, bool ahead, std::error_code e) {
      if (!ahead) return;
      std::lock_guard<std::mutex> lock(mutex_);
      ++readsOver_;
      if (!e) readAhead_.insert(path);
    };
    fs.afterStamp = [this](const std::string&, std::error_code) {
      if (std::this_thread::get_id() == walker_) return;
      std::lock_guard<std::mutex> lock(mutex_);
      ++checksOver_;
    };
    fs.afterFetch = [this](const std::string&, std::error_code) {
      std::lock_guard<std::mutex> lock(mutex_);
      ++fetchesOver_;
    };
    fs.afterTypings = [this](const std::string&, std::error_code) {
      std::lock_guard<std::mutex> lock(mutex_);
      ++typingsOver_;
    };
  }
  void Await(const TScruteDossier& walk) {
    AheadTally asked = walk.Tally();
    AwaitCondition(
        [&] {
          std::lock_guard<std::mutex> lock(mutex_);
          return readsOver_ == asked.readsBegun - asked.readsWithdrawn &&
                 checksOver_ == asked.probesBegun - asked.probesWithdrawn &&
                 fetchesOver_ == asked.factsBegun - asked.factsWithdrawn + asked.textsBegun - asked.textsWithdrawn &&
                 typingsOver_ == asked.typingsBegun - asked.typingsWithdrawn;
        },
        "the readers to make what the walk began ahead");
  }
  // The folders a read ahead has listed so far.
  std::set<std::string> FoldersReadAhead() {
    std::lock_guard<std::mutex> lock(mutex_);
    return readAhead_;
  }

 private:
  const std::thread::id walker_;
  std::mutex mutex_;
  size_t readsOver_ = 0, checksOver_ = 0, fetchesOver_ = 0, typingsOver_ = 0;
  std::set<std::string> readAhead_;
};

// A walk of the lock-file names on the file system's virtual clock, each
// event costing the walk kEventWork; on a machine of `cores` processors
// (one: nothing spins); in lockstep with its readers at each event when
// given one.
Report WalkOn(MemoryFileSystem& fs, const std::string& root, int width, const Hook& hook = {},
              AheadTally* tally = nullptr, unsigned cores = 1, Lockstep* lockstep = nullptr) {
  WalkClock clock = fs.Clock().ForWalk(cores);
  return Walk(
      fs, root, width,
      [&](TScruteDossier& walk, const std::string& e) {
        fs.Clock().Work(kEventWork);
        if (lockstep) lockstep->Await(walk);
        if (hook) hook(walk, e);
      },
      &clock, tally);
}


// A random tree: folders of random width and depth, lock files under
// their names in any case, other files, hidden entries, links to folders
// (some making cycles), to files and to nowhere, special files named like
// lock files, odd byte names, and (when `shut` is set) unreadable folders.
// The same seed makes the same tree, in the same order.
class RandomTree {
 public:
  RandomTree(MemoryFileSystem& fs, unsigned seed, bool shut) : fs_(fs), random_(seed), shut_(shut) {
    fs.AddFolder(kRoot);
    Fill(kRoot, 0);
    for (auto& [link, target] : links_) fs.AddLink(link, target);
  }
  // Every folder made, the root first, in the order the walk meets them.
  const std::vector<std::string>& Folders() const { return folders_; }
  // The walk tries to read it: no folder above it is unreadable.
  bool Reached(const std::string& folder) const {
    std::string_view rest;
    return std::none_of(unreadable_.begin(), unreadable_.end(),
                        [&](const std::string& u) { return IsBelow(folder, u, rest); });
  }
  bool Unreadable(const std::string& folder) const {
    return std::find(unreadable_.begin(), unreadable_.end(), folder) != unreadable_.end();
  }
  bool HasLockFiles(const std::string& folder) const { return withLockFiles_.count(folder) > 0; }

 private:
  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  std::string Name() {
    if (Below(10) == 0) return "pdoxusrs.net";  // a folder named like a lock file
    static const char* const kNames[] = {"a", "B", "data", "Partage", ".cache", "été", "sp ace",
                                         "x\xff\xfe", "PARADOX.LCK", "deep", "z9", "\tTab"};
    return kNames[Below(12)] + std::to_string(Below(100));
  }

  void Fill(const std::string& folder, int depth) {
    folders_.push_back(folder);
    static const char* const kFiles[] = {"PARADOX.LCK", "pdoxusrs.net", "PdoxUsrs.Lck", "notes.txt",
                                         ".hidden", "paradox.lck.old", "PDOXUSRS.NET"};
    for (int i = Below(5); i > 0; --i) {
      const char* name = kFiles[Below(7)];
      std::string file = JoinPath(folder, name);
      if (!fs_.AddFile(file, RecordsNetPath(name) ? NetPathFile("\\\\SRV" + std::to_string(Below(100)) + "\\DATA")
                                                  : std::string(static_cast<size_t>(Below(300)), 'x')))
        continue;
      files_.push_back(file);
      if (std::find(std::begin(kLockNames), std::end(kLockNames), std::string_view(name)) != std::end(kLockNames))
        withLockFiles_.insert(folder);
    }
    if (Below(12) == 0) fs_.AddSpecial(folder + "/PARADOX.LCK");
    if (Below(6) == 0) links_.push_back({folder + "/link" + std::to_string(Below(9)), Pick(folders_)});
    if (Below(10) == 0) links_.push_back({folder + "/pdoxusrs.lck", "/m/nowhere"});
    if (Below(10) == 0 && !files_.empty()) links_.push_back({folder + "/Paradox.Lck", Pick(files_)});
    int subfolders = depth >= 4 ? 0 : Below(depth == 0 ? 6 : 5);
    for (int i = 0; i < subfolders; ++i) {
      std::string sub = JoinPath(folder, Name());
      if (!fs_.AddFolder(sub)) continue;  // the same name twice
      Fill(sub, depth + 1);
    }
    if (shut_ && depth > 0 && Below(8) == 0) {
      fs_.SetReadable(folder, false);
      unreadable_.push_back(folder);
    }
  }

  std::string Pick(const std::vector<std::string>& from) {
    return from[static_cast<size_t>(Below(static_cast<int>(from.size())))];
  }

  MemoryFileSystem& fs_;
  std::mt19937 random_;
  bool shut_;
  std::vector<std::string> folders_, files_, unreadable_;
  std::set<std::string> withLockFiles_;
  std::vector<std::pair<std::string, std::string>> links_;
};

// What the walk one folder at a time reports of the tree `build` makes.
Report ReferenceOf(const MemoryFileSystem::Options& options, const std::function<void(MemoryFileSystem&)>& build) {
  MemoryFileSystem fs(options);
  build(fs);
  return WalkOn(fs, kRoot, 0);
}

Report AgedTreeReference(const Mount& mount, unsigned seed, bool shut) {
  MemoryFileSystem fs(mount.options);
  RandomTree tree(fs, seed, shut);  // made in fs, which is what is walked
  Age(fs);
  return WalkOn(fs, kRoot, 0);
}

size_t Count(const Report& report, char kind) {
  return static_cast<size_t>(
      std::count_if(report.begin(), report.end(), [&](const std::string& e) { return e[0] == kind; }));
}

// What reading ahead did over many walks, and a failure where the rule
// that lets a look made ahead stand for one on arrival never ran.
// Where listings give no kinds on a share, those of entries read ahead are
// looked up on workers.
struct Stood {
  size_t reads = 0, checks = 0, typings = 0;
  void Add(const AheadTally& t) {
    reads += t.readsStood;
    checks += t.probesUsed;
    typings += t.typingsBegun;
  }
  void ExpectSomeOnAShare(const Mount& mount) const {
    if (mount.options.share)
      EXPECT_GT(reads + checks, 0u) << mount.name << ": no look made ahead stood for one on arrival";
    else
      EXPECT_EQ(reads + checks, 0u) << mount.name << ": locally every folder is looked at on arrival";
    if (mount.options.share && mount.options.untypedListings)
      EXPECT_GT(typings, 0u) << mount.name << ": no entry's kind was looked up by a worker";
    else
      EXPECT_EQ(typings, 0u) << mount.name << ": the listings give every kind";
    std::printf("%s: %zu reads ahead stood, %zu checks made ahead used, %zu look-ups of kinds ahead\n",
                mount.name, reads, checks, typings);
  }
};

TEST(MemoryWalk, RandomTreesAreReportedInTheOrderOfTheSequentialWalk) {
  for (const Mount& mount : kMounts) {
    size_t files = 0, errors = 0;
    int listingsUsed = 0;
    Stood stood;
    for (unsigned seed = 1; seed <= 30; ++seed) {
      Report reference = AgedTreeReference(mount, seed, true);
      files += Count(reference, 'F');
      errors += Count(reference, 'E');
      for (int width : {1, 2, 8, -1}) {
        SCOPED_TRACE(std::string(mount.name) + ", seed " + std::to_string(seed) + ", width " +
                     std::to_string(width));
        MemoryFileSystem fs(mount.options);
        RandomTree tree(fs, seed, true);
        Age(fs);
        // Every other seed the walk keeps to its readers' pace, and spins
        // where it may.
        AheadTally tally;
        Lockstep lockstep(fs);
        EXPECT_EQ(Difference(reference, WalkOn(fs, kRoot, width, {}, &tally, seed % 2 ? 1 : 64,
                                               seed % 2 ? &lockstep : nullptr)),
                  "");
        stood.Add(tally);
        EXPECT_EQ(fs.HeldFolders(), 0);
        // Nothing changes: every folder reached is read once, its listing
        // read ahead used as it was; but an unreadable one, whose read
        // ahead failed and is tried again on arrival. Locally a listing
        // read ahead is used only once a stamp showed its folder unchanged
        // (on a share a read that took a round trip and is that recent
        // stands for one made on arrival).
        for (const std::string& folder : tree.Folders()) {
          Counts c = fs.CountsOf(folder);
          if (!tree.Reached(folder)) {
            EXPECT_EQ(c.reads, 0) << folder;
          } else if (tree.Unreadable(folder)) {
            EXPECT_GE(c.reads, 1) << folder;
            EXPECT_LE(c.reads, 2) << folder;
          } else {
            EXPECT_EQ(c.reads, 1) << folder;
            if (c.readsAhead == 1 && !mount.options.share) {
              EXPECT_GE(c.stampsKnown, 1) << folder << ": used unchecked";
            }
            listingsUsed += c.readsAhead;
          }
        }
      }
    }
    // Trees worth walking, and reading ahead that did happen.
    EXPECT_GT(files, 100u) << mount.name;
    EXPECT_GT(errors, 5u) << mount.name;
    EXPECT_GT(listingsUsed, 100) << mount.name;
    stood.ExpectSomeOnAShare(mount);
  }
}

// Changes made in the middle of a walk, to a folder it may have read
// ahead already, or not reached yet.
enum class Change {
  Remove, MoveAway, MoveInside, SwapForLink, Replace, AddEntries, RemoveLockFiles, Shut, RewriteLockFiles,
  NewNetPaths
};
// What the change shows in the folder's own stamp: a listing of it read
// ahead before is then never used after (Renews), or still is, brought up
// to date (Keeps).
enum class Effect { Renews, Keeps, Unseen };
struct ChangeCase {
  Change change;
  const char* name;
  Effect effect;
};
const ChangeCase kChanges[] = {
    {Change::Remove, "removed", Effect::Renews},
    {Change::MoveAway, "moved out of the tree", Effect::Renews},
    {Change::MoveInside, "moved elsewhere in the tree", Effect::Renews},
    // Its parent, read after the change, lists a link the walk never enters.
    {Change::SwapForLink, "swapped for a link", Effect::Unseen},
    {Change::Replace, "replaced by a new folder", Effect::Renews},
    {Change::AddEntries, "given new entries", Effect::Renews},
    {Change::RemoveLockFiles, "rid of its lock files", Effect::Renews},
    {Change::Shut, "made unreadable", Effect::Renews},
    {Change::RewriteLockFiles, "its lock files rewritten", Effect::Keeps},
    {Change::NewNetPaths, "its PDOXUSRS.LCK given a new network path", Effect::Keeps},
};

// Whether anything changed.
bool Apply(MemoryFileSystem& fs, Change change, const std::string& folder, const std::string& other) {
  switch (change) {
    case Change::Remove: return fs.Remove(folder);
    case Change::MoveAway: return fs.Rename(folder, kAway);
    case Change::MoveInside: return fs.Rename(folder, other + "/moved by the test");
    case Change::SwapForLink: return fs.Rename(folder, kAway) && fs.AddLink(folder, "/m");
    case Change::Replace:
      return fs.Rename(folder, kAway) && fs.AddFolder(folder) && fs.AddFile(folder + "/pdoxusrs.net");
    case Change::AddEntries: {
      bool added = fs.AddFolder(folder + "/new");
      return fs.AddFile(folder + "/PARADOX.LCK", "new") || added;
    }
    case Change::RemoveLockFiles: {
      bool any = false;
      for (const char* name : kLockNames) any |= fs.Remove(folder + "/" + name);
      return any;
    }
    case Change::Shut: fs.SetReadable(folder, false); return true;
    case Change::RewriteLockFiles: {
      bool any = false;
      for (const char* name : kLockNames) any |= fs.RewriteFile(folder + "/" + name, std::string(1000, 'r'));
      return any;
    }
    case Change::NewNetPaths: {
      // Of the same size: only the path it records shows the change.
      bool any = false;
      for (const char* name : kLockNames)
        if (RecordsNetPath(name)) any |= fs.RewriteFile(folder + "/" + name, NetPathFile("\\\\NEW\\DATA"));
      return any;
    }
  }
  return false;
}

// A change planned for one walk: made at its `when`-th event to a folder
// chosen then, or at the first event from then on at which a folder read
// ahead and not entered yet is there to be chosen (one the change can tell
// in); and made just so on the reference walk, at the event it was made at
// on the first.
struct Plan {
  Change change;
  size_t when;
  unsigned choice;
  bool readAhead;            // chosen among the folders read ahead
  std::string folder, into;  // chosen by the first walk
};

// readAhead: the folders read ahead so far, in the order of the tree.
bool Choose(Plan& plan, const RandomTree& tree, const std::set<std::string>& readAhead,
            const std::set<std::string>& reported) {
  std::mt19937 random(plan.choice);
  auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  bool onFiles = plan.change == Change::RemoveLockFiles || plan.change == Change::RewriteLockFiles ||
                 plan.change == Change::NewNetPaths;
  std::vector<std::string> folders;
  for (size_t i = 1; i < tree.Folders().size(); ++i) {
    const std::string& f = tree.Folders()[i];
    if (!plan.readAhead || (readAhead.count(f) > 0 && reported.count("D " + Relative(kRoot, f)) == 0 &&
                            (!onFiles || tree.HasLockFiles(f))))
      folders.push_back(f);
  }
  if (folders.empty()) return false;
  plan.folder = pick(folders);
  std::vector<std::string> into{"/m"};  // out of the tree
  std::string_view rest;
  for (const std::string& f : tree.Folders())
    if (f != plan.folder && !IsBelow(f, plan.folder, rest)) into.push_back(f);
  plan.into = pick(into);
  return true;
}

struct ChangedWalk {
  Report report;
  size_t changedAt = 0;  // the event it was made at
  bool changed = false;
  Counts before, after;  // the changed folder's
  AheadTally tally;
};

// Walks a fresh copy of the tree, changing it as planned: the event's
// handler first takes long enough that the change falls outside every
// freshness window, so that no look made ahead before it stands for one
// made on arrival after it.
ChangedWalk WalkChanging(const Mount& mount, unsigned seed, int width, Plan& plan) {
  MemoryFileSystem fs(mount.options);
  RandomTree tree(fs, seed, false);
  Age(fs);
  ChangedWalk out;
  std::set<std::string> reported;
  Lockstep lockstep(fs);
  size_t events = 0;
  bool done = false;
  bool first = plan.folder.empty();
  auto change = [&](TScruteDossier& walk, const std::string& e) {
    reported.insert(e);
    if (done || ++events < plan.when) return;
    // The readers make what the walk has begun ahead before a folder is
    // chosen among those they read.
    lockstep.Await(walk);
    if (first && !Choose(plan, tree, lockstep.FoldersReadAhead(), reported)) return;
    done = true;
    plan.when = events;
    out.changedAt = events - 1;
    out.before = fs.CountsOf(plan.folder);
    fs.Clock().Work(kPastEveryWindow);
    out.changed = Apply(fs, plan.change, plan.folder, plan.into);
  };
  out.report = WalkOn(fs, kRoot, width, change, &out.tally);
  if (!done) plan.when = static_cast<size_t>(-1);  // nor on the reference walk
  out.after = fs.CountsOf(plan.folder);
  EXPECT_EQ(fs.HeldFolders(), 0);
  return out;
}

// Each change once at a random moment, and then the walk's report must be
// the one of the walk that reads every folder as it gets there; and a
// listing read ahead before the change, of a folder entered after it, was
// read again where the folder's stamp shows the change, kept otherwise.
void ExpectChangesSeenAsTheSequentialWalkSeesThem(const Mount& mount) {
  int renewed = 0, kept = 0;
  Stood stood;
  std::mt19937 random(7);
  for (unsigned seed = 1001; seed <= 1090; ++seed) {
    const ChangeCase& c = kChanges[seed % std::size(kChanges)];
    Report plain = AgedTreeReference(mount, seed, false);
    if (Count(plain, 'D') < 3) continue;
    const struct {
      int width;
      bool readAhead;
    } kWalks[] = {{2, true}, {8, true}, {8, false}};
    for (auto [width, readAhead] : kWalks) {
      Plan plan{c.change, 1 + random() % plain.size(), static_cast<unsigned>(random()), readAhead, {}, {}};
      ChangedWalk ahead = WalkChanging(mount, seed, width, plan);
      ChangedWalk reference = WalkChanging(mount, seed, 0, plan);
      stood.Add(ahead.tally);
      SCOPED_TRACE(std::string(mount.name) + ", seed " + std::to_string(seed) + ", width " +
                   std::to_string(width) + ": " + plan.folder + " " + c.name + " at event " +
                   std::to_string(plan.when));
      EXPECT_EQ(Difference(reference.report, ahead.report), "");
      std::string entry = "D " + Relative(kRoot, plan.folder);
      auto from = ahead.report.begin() + static_cast<std::ptrdiff_t>(ahead.changedAt);
      if (!ahead.changed || ahead.before.listed == 0 ||
          std::find(from, ahead.report.end(), entry) == ahead.report.end())
        continue;
      if (c.effect == Effect::Renews) {
        EXPECT_GT(ahead.after.reads, ahead.before.reads)
            << "a listing made before the change was used, on a stamp taken "
            << (ahead.after.stampsKnown > ahead.before.stampsKnown ? "after" : "before") << " it";
        ++renewed;
      } else if (c.effect == Effect::Keeps) {
        EXPECT_EQ(ahead.after.reads, ahead.before.reads) << "an unchanged listing was read again";
        ++kept;
      }
    }
  }
  EXPECT_GT(renewed, 40) << mount.name;
  std::printf("%s: %d renewed, %d kept\n", mount.name, renewed, kept);
  EXPECT_GT(kept, 2) << mount.name;
  stood.ExpectSomeOnAShare(mount);
}

// The widths are fixed here: a slow disk changes nothing locally.
TEST(MemoryWalk, FoldersChangedBeforeTheWalkReachesThemAreSeenAsTheyAreThen) {
  for (const Mount& mount : kMounts)
    if (!mount.options.share && mount.options.roundTrip == 0) ExpectChangesSeenAsTheSequentialWalkSeesThem(mount);
}

// There the stamps are taken ahead, on the workers, while the walk goes
// through the folders before.
TEST(MemoryWalk, OnAShareFoldersChangedBeforeTheWalkReachesThemAreSeenAsTheyAreThen) {
  for (const Mount& mount : kMounts)
    if (mount.options.share) ExpectChangesSeenAsTheSequentialWalkSeesThem(mount);
}

// A folder changed less than two seconds before it was read ahead may
// have changed again since without its times showing it: its listing is
// read again when the walk gets there (but, on a share, where a read that
// took a round trip and began lately enough is as fresh as one made on
// arrival). From two seconds on, it is used.
TEST(MemoryWalk, AListingReadAheadIsUsedOnlyWhenItsFolderHadNotChangedForTwoSeconds) {
  struct Age {
    int64_t sinceBuilt;
    bool used;
  };
  const Age kAges[] = {{0, false}, {2 * kSecond - 1, false}, {2 * kSecond, true}};
  for (const Mount& mount : {kLocal, kShare}) {
    for (const Age& age : kAges) {
      int readAhead = 0;
      for (unsigned seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE(std::string(mount.name) + ", seed " + std::to_string(seed) + ", " +
                     std::to_string(age.sinceBuilt) + " ns");
        Report reference = AgedTreeReference(mount, seed, false);
        MemoryFileSystem fs(mount.options);
        RandomTree tree(fs, seed, false);
        fs.Clock().Advance(age.sinceBuilt);
        EXPECT_EQ(Difference(reference, WalkOn(fs, kRoot, 8)), "");
        for (const std::string& folder : tree.Folders()) {
          Counts c = fs.CountsOf(folder);
          if (c.readsAhead == 0) continue;
          ++readAhead;
          if (age.used) {
            EXPECT_EQ(c.reads, 1) << folder;
          } else if (!mount.options.share) {
            EXPECT_GE(c.reads, 2) << folder;
          }
        }
      }
      EXPECT_GT(readAhead, 20) << mount.name;
    }
  }
}

// Forty folders side by side, each with three below it, lock files in
// all: the walk itself holds three folders at most. Returns them all.
std::vector<std::string> WideTree(MemoryFileSystem& fs) {
  std::vector<std::string> folders{kRoot};
  for (int i = 0; i < 40; ++i) {
    std::string f = kRoot + "/f" + std::to_string(i);
    fs.AddFile(f + "/PARADOX.LCK", "x");
    folders.push_back(f);
    for (int j = 0; j < 3; ++j) {
      std::string g = f + "/g" + std::to_string(j);
      fs.AddFile(g + "/pdoxusrs.net", std::string(static_cast<size_t>(j), 'y'));
      folders.push_back(g);
    }
  }
  Age(fs);
  return folders;
}

// Reads ahead take spare folders only, half the budget at most, and are
// refused beyond: the walk then reads those folders itself on arrival.
TEST(MemoryWalk, FoldersHeldStayWithinTheBudget) {
  for (const Mount& mount : {kLocal, kShare, kUntypedShare}) {
    MemoryFileSystem plain(mount.options);
    WideTree(plain);
    Report reference = WalkOn(plain, kRoot, 0);
    ASSERT_EQ(plain.MostHeld(), 3);
    for (int budget : {3, 5, 12, 40}) {
      SCOPED_TRACE(std::string(mount.name) + ", budget " + std::to_string(budget));
      Options options = mount.options;
      options.folderBudget = budget;
      MemoryFileSystem fs(options);
      std::vector<std::string> folders = WideTree(fs);
      EXPECT_EQ(Difference(reference, WalkOn(fs, kRoot, 8)), "");
      EXPECT_LE(fs.MostHeld(), budget);
      EXPECT_EQ(fs.HeldFolders(), 0);
      EXPECT_EQ(fs.FolderTree::HeldFolders(), 0) << "the tree's count drifted";
      int used = 0;
      for (const std::string& folder : folders) {
        Counts c = fs.CountsOf(folder);
        EXPECT_EQ(c.listed, 1) << folder;
        used += c.readsAhead;
      }
      if (budget <= 5) {
        EXPECT_GT(fs.RefusedReads(), 0) << "never held back";
      } else {
        EXPECT_GT(used, 20) << "hardly read ahead";
      }
    }
    // Deeper trees: what the walk holds itself, and half the budget more.
    for (unsigned seed = 1; seed <= 10; ++seed) {
      MemoryFileSystem alone(mount.options);
      RandomTree reference(alone, seed, true);  // made in `alone`, which is what is walked
      Age(alone);
      Report treeReference = WalkOn(alone, kRoot, 0);
      for (int budget : {3, 5, 12, 40}) {
        SCOPED_TRACE(std::string(mount.name) + ", seed " + std::to_string(seed) + ", budget " +
                     std::to_string(budget));
        Options options = mount.options;
        options.folderBudget = budget;
        MemoryFileSystem fs(options);
        RandomTree again(fs, seed, true);  // the same tree, made in fs
        Age(fs);
        EXPECT_EQ(Difference(treeReference, WalkOn(fs, kRoot, 8)), "");
        EXPECT_LE(fs.MostHeld(), alone.MostHeld() + budget / 2);
        EXPECT_EQ(fs.HeldFolders(), 0);
        EXPECT_EQ(fs.FolderTree::HeldFolders(), 0) << "the tree's count drifted";
      }
    }
  }
}

// Where a share's listings give no entry's kind, those of a folder read
// ahead are looked up by several workers at once, each entry once, and the
// walk reports what it reports one folder at a time.
TEST(MemoryWalk, KindsAListingLeavesUnknownAreLookedUpOnSeveralWorkersAtOnce) {
  const std::string big = kRoot + "/big";
  auto fill = [&](MemoryFileSystem& fs) {
    for (int i = 0; i < 20; ++i) fs.AddFile(big + "/f" + std::to_string(i));
    for (int i = 0; i < 6; ++i) fs.AddFolder(big + "/d" + std::to_string(i));
    fs.AddFile(big + "/d3/PARADOX.LCK");
    fs.AddFile(big + "/PDOXUSRS.NET", "x");
    fs.AddLink(big + "/up", kRoot);      // a link to a folder: listed, never entered
    fs.AddLink(big + "/gone", "/m/no");  // and to nowhere
    Age(fs);
  };
  Report reference = ReferenceOf(kUntypedShare.options, fill);

  MemoryFileSystem fs(kUntypedShare.options);
  fill(fs);
  // A look-up at an entry of the big folder waits until another is being
  // made beside it: one after the other, the first would wait in vain (and
  // then none waits any more).
  std::mutex mutex;
  std::condition_variable company;
  int inFlight = 0, mostAtOnce = 0;
  bool inVain = false;
  fs.onTyping = [&](const std::string& path) {
    if (FolderPart(path) != big) return;
    std::unique_lock<std::mutex> lock(mutex);
    mostAtOnce = std::max(mostAtOnce, ++inFlight);
    company.notify_all();
    if (!company.wait_for(lock, std::chrono::seconds(60), [&] { return mostAtOnce >= 2 || inVain; }))
      inVain = true;
    --inFlight;
  };
  AheadTally tally;
  EXPECT_EQ(Difference(reference, WalkOn(fs, kRoot, 8, {}, &tally)), "");
  EXPECT_GE(mostAtOnce, 2);
  EXPECT_GE(tally.typingsBegun, 2u);
  Counts folder = fs.CountsOf(big);
  EXPECT_EQ(folder.listed, 1);
  EXPECT_EQ(folder.readsAhead, 1);
  for (const char* entry : {"/f0", "/f19", "/d0", "/d5", "/PDOXUSRS.NET", "/up", "/gone"})
    EXPECT_EQ(fs.CountsOf(big + entry).typings, 1) << entry;
  EXPECT_EQ(fs.HeldFolders(), 0);
}

// The freshness rule, for what it promises. On a share a look made ahead
// of the walk (the read itself, or a check of it made while the walk was
// on the folder before) stands for one made on arrival when it is recent
// enough: a change made after that look, and inside its window, is not
// seen, and the folder is shown as that look saw it. Made outside the
// window, the walk looks again on arrival and sees it. Locally every
// folder read ahead is looked at on arrival: the change is always seen.
// So too the size and time of a lock file and the network path of a
// PDOXUSRS.LCK, fetched ahead with the check of their folder: rewriting a
// file leaves its folder's times alone, so a fetch stands by its own time.
TEST(MemoryWalk, ALookMadeAheadStandsForOneOnArrivalOnlyInsideItsWindow) {
  enum class Look { Read, Check, Facts, Text };
  // Listed facts: the walk makes no request between folders but the looks.
  const Mount kOnAShare{"share", {true, 0, true, 1000 * kMicrosecond}};
  const Mount kOnADisk{"local", {false, 0, true, 0}};
  // Files' sizes and times asked of them, as where the listing gives none.
  const Mount kFactsOnADisk{"local, no listed facts", {false, 0, false, 0}};
  // One reader, which reads A, B and C in that order: once C is read, the
  // reads of A and B are over.
  const std::string a = kRoot + "/A", b = kRoot + "/B", c3 = kRoot + "/C";
  const std::string file = b + "/PDOXUSRS.LCK";
  struct Case {
    const Mount* mount;
    Look look;
    bool inside;
    bool seen;  // the change shows in the report
  };
  const Case kCases[] = {
      {&kOnAShare, Look::Read, true, false},       {&kOnAShare, Look::Read, false, true},
      {&kOnAShare, Look::Check, true, false},      {&kOnAShare, Look::Check, false, true},
      {&kFactsOnAShare, Look::Facts, true, false}, {&kFactsOnAShare, Look::Facts, false, true},
      {&kFactsOnAShare, Look::Text, true, false},  {&kFactsOnAShare, Look::Text, false, true},
      {&kOnADisk, Look::Read, true, true},         {&kOnADisk, Look::Check, true, true},
      {&kFactsOnADisk, Look::Facts, true, true},   {&kFactsOnADisk, Look::Text, true, true},
  };
  const char* const kLookNames[] = {"read", "check", "size", "network path"};
  for (const Case& c : kCases) {
    // A read ahead is looked at as the walk enters A; the rest as it enters
    // B, made ahead while the walk looks at A itself.
    const std::string& changed = c.look == Look::Read ? a : b;
    bool share = c.mount->options.share;
    bool onFile = c.look == Look::Facts || c.look == Look::Text;
    SCOPED_TRACE(std::string(c.mount->name) + ", " + kLookNames[static_cast<int>(c.look)] +
                 (c.inside ? ", inside" : ", outside"));
    struct Walked {
      Report report;
      AheadTally tally;
      Counts changed, file;
    };
    auto walk = [&](int width, bool change) {
      MemoryFileSystem fs(c.mount->options);
      fs.AddFile(a + "/PARADOX.LCK", "a");
      fs.AddFile(file, NetPathFile("\\\\SRV\\DATA"));
      fs.AddFolder(c3);
      Age(fs);
      Walked out;
      auto hook = [&](TScruteDossier&, const std::string& e) {
        if (width > 0 && e == "D /A") {
          AwaitCondition([&] { return fs.CountsOf(c3).listed > 0; }, "the folders read ahead");
          // The walk's own work on the way from its reads ahead to A: but
          // for a read, long enough that those reads no longer stand.
          if (c.look != Look::Read) fs.Clock().Work(kPastEveryWindow);
        }
        if (!change || e != "D " + Relative(kRoot, changed)) return;
        if (width > 0 && share && c.look == Look::Check)
          AwaitCondition([&] { return fs.CountsOf(b).stamps > 0; }, "B checked ahead");
        if (width > 0 && share && onFile)
          AwaitCondition([&] { return fs.CountsOf(file).factsAhead > 0 && fs.CountsOf(file).opensAhead > 0; },
                         "B's file fetched ahead");
        if (!c.inside) fs.Clock().Work(kPastEveryWindow);
        if (c.look == Look::Facts)
          fs.RewriteFile(file, NetPathFile("\\\\SRV\\DATA") + "longer");
        else if (c.look == Look::Text)
          fs.RewriteFile(file, NetPathFile("\\\\NEW\\DATA"));
        else
          fs.AddFile(changed + "/pdoxusrs.net", "new");
      };
      out.report = WalkOn(fs, kRoot, width, hook, &out.tally);
      out.changed = fs.CountsOf(changed);
      out.file = fs.CountsOf(file);
      return out;
    };
    Report before = walk(0, false).report;
    Report after = walk(0, true).report;
    ASSERT_NE(Difference(before, after), "") << "a change the walk one folder at a time does not see";
    Walked ahead = walk(1, true);
    EXPECT_EQ(Difference(c.seen ? after : before, ahead.report), "");
    EXPECT_EQ(ahead.changed.readsAhead, 1);
    EXPECT_EQ(ahead.changed.reads, c.seen && !onFile ? 2 : 1) << "read again on arrival";
    if (c.look == Look::Read) {
      EXPECT_EQ(ahead.tally.readsStood > 0, !c.seen);
    } else if (share && c.look == Look::Check) {
      // Later folders' checks may stand too; the changed one's is made
      // again on arrival only outside its window.
      EXPECT_EQ(ahead.changed.stamps, c.seen ? 2 : 1) << "looked at again on arrival";
      if (!c.seen) {
        EXPECT_GT(ahead.tally.probesUsed, 0u);
      }
    } else if (share) {
      size_t used = c.look == Look::Facts ? ahead.tally.factsUsed : ahead.tally.textsUsed;
      int made = c.look == Look::Facts ? ahead.file.factsAhead : ahead.file.opensAhead;
      EXPECT_EQ(made, c.seen ? 2 : 1) << "fetched again on arrival";
      // (A's own, made as the walk got there, may stand at its row too.)
      if (!c.seen) {
        EXPECT_GT(used, 0u) << "a fetch made ahead stood";
      }
    }
    if (onFile) {
      EXPECT_EQ(ahead.file.facts + ahead.file.opens, share ? 0 : 2) << "looked at by the walk itself";
    }
    if (!share) {
      EXPECT_EQ(ahead.tally.readsStood + ahead.tally.probesUsed, 0u);
      EXPECT_EQ(ahead.file.factsAhead + ahead.file.opensAhead, 0) << "fetched ahead locally";
    }
  }
}

// Where the walk must check on arrival that a folder read ahead is still
// the one read, the size, time and text of its files are fetched while the
// check is being made, not after it: on a share each is a round trip the
// walk would otherwise wait for at the row's turn. They then stand for
// looks made there, and the rows are those of the walk one folder at a
// time.
TEST(MemoryWalk, AFolderCheckedOnArrivalHasItsFilesFetchedWhileItIsChecked) {
  const std::string a = kRoot + "/A";
  const std::string files[] = {a + "/PARADOX.LCK", a + "/PDOXUSRS.LCK"};
  auto build = [&](MemoryFileSystem& fs) {
    fs.AddFile(kRoot + "/PARADOX.LCK", "root");
    fs.AddFile(files[0], "a");
    fs.AddFile(files[1], NetPathFile("\\\\SRV\\DATA"));
    Age(fs);
  };
  Report reference = ReferenceOf(kFactsOnAShare.options, build);

  MemoryFileSystem fs(kFactsOnAShare.options);
  build(fs);
  auto fetched = [&] { return fs.CountsOf(files[0]).factsAhead > 0 && fs.CountsOf(files[1]).opensAhead > 0; };
  bool fetchedWhileChecked = false;
  fs.afterStamp = [&](const std::string& path, std::error_code) {
    if (path != a) return;
    AwaitCondition(fetched, "A's files fetched while A is checked");
    fetchedWhileChecked = fetched();
  };
  // The walk's own work on the way from its reads ahead to A: long enough
  // that the read of A no longer stands, and A is checked on arrival.
  auto hook = [&](TScruteDossier&, const std::string& e) {
    if (e.rfind("F /PARADOX.LCK", 0) != 0) return;
    AwaitCondition([&] { return fs.CountsOf(a).listed > 0; }, "A read ahead");
    fs.Clock().Work(kPastEveryWindow);
  };
  EXPECT_EQ(Difference(reference, WalkOn(fs, kRoot, 8, hook)), "");
  EXPECT_TRUE(fetchedWhileChecked);
  EXPECT_EQ(fs.CountsOf(a).stamps, 1) << "checked on arrival, once";
  for (const std::string& file : files) {
    Counts counts = fs.CountsOf(file);
    EXPECT_EQ(counts.facts + counts.opens, 0) << file << ": looked at by the walk itself";
  }
}

// On a share the width is found by timing a read made alone: that read is
// the start folder's first subfolder, made before the start folder's own
// files are looked at, so that reading ahead is under way while they are.
// The folder is then held as read ahead, read once, and the rows are those
// of the walk one folder at a time.
TEST(MemoryWalk, OnAShareTheFirstSubfolderIsReadBeforeTheStartFoldersFiles) {
  const std::string a = kRoot + "/A", file = kRoot + "/PARADOX.LCK";
  auto build = [&](MemoryFileSystem& fs) {
    fs.AddFile(file, "root");
    fs.AddFile(a + "/PARADOX.LCK", "a");
    fs.AddFolder(kRoot + "/B");
    Age(fs);
  };
  Report reference = ReferenceOf(kFactsOnAShare.options, build);

  MemoryFileSystem fs(kFactsOnAShare.options);
  build(fs);
  int looksBeforeTheRead = -1;
  fs.onRead = [&](const std::string& path) {
    Counts counts = fs.CountsOf(file);
    if (path == a && looksBeforeTheRead < 0) looksBeforeTheRead = counts.facts + counts.factsAhead;
  };
  EXPECT_EQ(Difference(reference, WalkOn(fs, kRoot, -1)), "");
  EXPECT_EQ(looksBeforeTheRead, 0) << "the start folder's file was looked at first";
  EXPECT_EQ(fs.CountsOf(a).reads, 1);
  EXPECT_EQ(fs.CountsOf(kRoot + "/B").readsAhead, 1) << "B not read ahead";
}

// The first subfolder, read before the start folder's files are looked
// at, changed while the walk is at them and past every window: the walk
// shows it as reading it then would, a link never entered.
TEST(MemoryWalk, TheFirstSubfolderChangedWhileTheStartFoldersFilesAreLookedAtIsSeenAsItIsThen) {
  const std::string a = kRoot + "/A";
  for (Change change : {Change::SwapForLink, Change::Replace, Change::AddEntries, Change::Remove, Change::Shut,
                        Change::RewriteLockFiles, Change::NewNetPaths}) {
    SCOPED_TRACE(static_cast<int>(change));
    bool readBefore = false;
    auto walk = [&](int width) {
      MemoryFileSystem fs(kFactsOnAShare.options);
      fs.AddFile(kRoot + "/PARADOX.LCK", "root");
      fs.AddFile(a + "/PARADOX.LCK", "a");
      fs.AddFile(a + "/PdoxUsrs.Lck", NetPathFile("\\\\SRV\\DATA"));
      fs.AddFolder(a + "/deeper");
      fs.AddFolder(kRoot + "/B");
      Age(fs);
      bool changed = false;
      auto hook = [&](TScruteDossier&, const std::string& e) {
        if (changed || e.rfind("F /PARADOX.LCK", 0) != 0) return;
        changed = true;
        readBefore = fs.CountsOf(a).reads > 0;
        fs.Clock().Work(kPastEveryWindow);
        EXPECT_TRUE(Apply(fs, change, a, kRoot + "/B"));
      };
      return WalkOn(fs, kRoot, width, hook);
    };
    Report reference = walk(0);
    Report ahead = walk(-1);
    EXPECT_TRUE(readBefore) << "A was not read before the change";
    EXPECT_EQ(Difference(reference, ahead), "");
  }
}

// What a fetch ahead can't do, the walk does itself, at the row's turn:
// open a file with no descriptor to spare (the budget here leaves none
// while the walk is in a subfolder), or take a network path longer than a
// fetch ahead holds. The rows are those of the walk one folder at a time.
TEST(MemoryWalk, WhatAFetchAheadCannotDoTheWalkDoesItself) {
  struct Case {
    const char* name;
    int budget;
    size_t pathLength;
  };
  const Case kCases[] = {{"no spare descriptor", 4, 20}, {"a long network path", 0, 5000}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Options options{true, c.budget, false, 300 * kMicrosecond};
    std::vector<std::string> files;
    auto build = [&](MemoryFileSystem& fs) {
      files.clear();
      for (const char* folder : {"/A", "/B/C", "/D"}) {
        std::string path = kRoot + folder + "/PDOXUSRS.LCK";
        fs.AddFile(path, NetPathFile("\\\\" + std::string(c.pathLength, 'S')));
        files.push_back(path);
      }
      Age(fs);
    };
    Report reference = ReferenceOf(options, build);
    MemoryFileSystem fs(options);
    build(fs);
    AheadTally tally;
    EXPECT_EQ(Difference(reference, WalkOn(fs, kRoot, 8, {}, &tally)), "");
    for (const std::string& path : files) {
      EXPECT_GE(fs.CountsOf(path).opensAhead, 1) << path << ": never tried ahead";
      EXPECT_EQ(fs.CountsOf(path).opens, 1) << path << ": not read by the walk";
    }
  }
}

// A read ahead that fails is made again when the walk gets there, and so
// is one whose stamp can't be taken: the walk never shows either.
TEST(MemoryWalk, AFailedReadAheadOrStampMakesTheFolderBeReadAgainOnArrival) {
  enum class Failing { ReadAhead, Stamp };
  for (const Mount& mount : {kLocal, kShare}) {
    for (Failing failing : {Failing::ReadAhead, Failing::Stamp}) {
      int readAgain = 0, stampsFailed = 0;
      for (unsigned seed = 1; seed <= 10; ++seed) {
        Report reference = AgedTreeReference(mount, seed, false);
        for (int width : {2, 8}) {
          SCOPED_TRACE(std::string(mount.name) + ", seed " + std::to_string(seed) + ", width " +
                       std::to_string(width) + (failing == Failing::Stamp ? ", stamps" : ", reads"));
          MemoryFileSystem fs(mount.options);
          RandomTree tree(fs, seed, false);
          Age(fs);
          for (const std::string& folder : tree.Folders()) {
            if (failing == Failing::ReadAhead) fs.FailReadsAhead(folder, 1);
            if (failing == Failing::Stamp) fs.FailStamps(folder, 1);
          }
          Lockstep lockstep(fs);
          EXPECT_EQ(Difference(reference, WalkOn(fs, kRoot, width, {}, nullptr, 1, &lockstep)), "");
          EXPECT_EQ(fs.HeldFolders(), 0);
          for (const std::string& folder : tree.Folders()) {
            Counts c = fs.CountsOf(folder);
            if (c.readsAhead == 0) continue;
            if (failing == Failing::ReadAhead) {
              EXPECT_GE(c.reads, 2) << folder;
              EXPECT_EQ(c.listed, 1) << folder;
            } else if (!mount.options.share) {
              // Used only on a stamp taken after the one that failed (on a
              // share a read that recent may stand without one).
              EXPECT_TRUE(c.reads >= 2 || c.stampsKnown >= 1) << folder;
            }
            readAgain += c.reads >= 2;
            stampsFailed += c.stamps - c.stampsKnown;
          }
        }
      }
      if (failing == Failing::ReadAhead || !mount.options.share) {
        EXPECT_GT(readAgain, 20) << mount.name;
      } else {
        // There many a read ahead stands for one on arrival, and asks no
        // stamp at all: enough were asked, and failed, all the same.
        EXPECT_GT(stampsFailed, 20) << mount.name;
        EXPECT_GT(readAgain, 0) << mount.name;
      }
    }
  }
}

// A walk started from a pump of another (the window's pump runs the
// button again) shares the file system and disturbs nothing of it.
TEST(MemoryWalk, ANestedWalkLeavesTheOuterOneAsItWas) {
  for (const Mount& mount : {kLocal, kShare}) {
    auto run = [&](int width) {
      MemoryFileSystem fs(mount.options);
      WideTree(fs);
      Report inner;
      bool reached = false, nested = false;
      Report outer = WalkOn(fs, kRoot, width, [&](TScruteDossier&, const std::string& e) {
        reached |= e == "D /f7";
        if (nested || !reached || e != "P") return;
        nested = true;
        inner = WalkOn(fs, kRoot + "/f0", width);
      });
      EXPECT_EQ(fs.HeldFolders(), 0);
      outer.insert(outer.end(), inner.begin(), inner.end());
      return outer;
    };
    Report reference = run(0);
    EXPECT_GT(reference.size(), 200u);
    for (int width : {2, 8}) EXPECT_EQ(Difference(reference, run(width)), "") << mount.name << " " << width;
  }
}

struct Stop {};

// An event that throws (a failing row, the window closing at a pump) ends
// the walk at once: reads still running are waited for, nothing stays
// held.
TEST(MemoryWalk, AnExceptionEndsTheWalkAndLeavesNothingHeldNorRunning) {
  for (const Mount& mount : {kLocal, kShare}) {
    for (char kind : {'F', 'P', 'D'}) {
      for (int after : {1, 5, 30}) {
        MemoryFileSystem fs(mount.options);
        WideTree(fs);
        int seen = 0;
        auto throwing = [&](TScruteDossier&, const std::string& e) {
          if (e[0] == kind && ++seen == after) throw Stop{};
        };
        EXPECT_THROW(WalkOn(fs, kRoot, 6, throwing), Stop) << mount.name << " " << kind << " " << after;
        EXPECT_EQ(fs.HeldFolders(), 0) << mount.name << " " << kind << " " << after;
        EXPECT_EQ(fs.CallsRunning(), 0);
      }
    }
  }
}

// The file system the tests above stand on: a folder's stamp shows every
// change of its own entries and permissions, and none of its files' or
// subfolders' contents.
TEST(MemoryFileSystemStamps, ShowEveryChangeOfTheFolderItselfAndNoOther) {
  const std::string d = kRoot + "/d";
  struct Case {
    const char* name;
    std::function<void(MemoryFileSystem&)> change;
    bool shows;
  };
  const Case kCases[] = {
      {"file added", [&](MemoryFileSystem& fs) { fs.AddFile(d + "/new"); }, true},
      {"file removed", [&](MemoryFileSystem& fs) { fs.Remove(d + "/f"); }, true},
      {"entry moved in", [&](MemoryFileSystem& fs) { fs.Rename(kAway, d + "/in"); }, true},
      {"entry moved out", [&](MemoryFileSystem& fs) { fs.Rename(d + "/sub", kAway + "/sub"); }, true},
      {"made unreadable", [&](MemoryFileSystem& fs) { fs.SetReadable(d, false); }, true},
      {"replaced",
       [&](MemoryFileSystem& fs) {
         fs.Rename(d, kAway + "/d");
         fs.AddFolder(d);
       },
       true},
      {"file rewritten", [&](MemoryFileSystem& fs) { fs.RewriteFile(d + "/f", "longer"); }, false},
      {"file in use", [&](MemoryFileSystem& fs) { fs.SetInUse(d + "/f", true); }, false},
      {"subfolder's entry added", [&](MemoryFileSystem& fs) { fs.AddFile(d + "/sub/x"); }, false},
  };
  for (const Case& c : kCases) {
    MemoryFileSystem fs;
    fs.AddFile(d + "/f", "x");
    fs.AddFolder(d + "/sub");
    fs.AddFolder(kAway);
    Folder root;
    ASSERT_FALSE(fs.ReadFolder(kRoot, root));
    FolderStamp before, after;
    ASSERT_FALSE(fs.StampOf(root, "d", before));
    fs.Clock().Advance(kSecond);
    c.change(fs);
    EXPECT_FALSE(fs.StampOf(root, "d", after)) << c.name;
    EXPECT_EQ(!SameFolder(before, after), c.shows) << c.name;
    EXPECT_EQ(after.readAt, fs.Clock().Now()) << c.name;
  }
}

// Links are listed as the POSIX file system lists them and never followed
// below a held folder; what can't be read fails as the system would.
TEST(MemoryFileSystemReads, FailAsTheSystemWouldAndNeverFollowALink) {
  MemoryFileSystem fs({false, 4, false});
  fs.AddFolder(kRoot + "/folder/inner");
  fs.AddFile(kRoot + "/file", "abc");
  fs.AddLink(kRoot + "/.up", kRoot);
  fs.AddLink(kRoot + "/nowhere", "/m/none");
  fs.AddSpecial(kRoot + "/fifo");
  fs.AddFolder(kRoot + "/shut");
  fs.SetReadable(kRoot + "/shut", false);
  Folder root;
  ASSERT_FALSE(fs.ReadFolder(kRoot, root));
  ASSERT_EQ(root.Count(), 6u);
  const struct {
    const char* name;
    uint32_t attributes;
    bool link;
    std::errc read, stamp;  // std::errc{} : succeeds
  } kEntries[] = {
      {"folder", kAttrDirectory, false, std::errc{}, std::errc{}},
      {"file", 0, false, std::errc::not_a_directory, std::errc::not_a_directory},
      {".up", kAttrDirectory | kAttrHidden, true, std::errc::too_many_symbolic_link_levels,
       std::errc::too_many_symbolic_link_levels},
      {"nowhere", 0, true, std::errc::too_many_symbolic_link_levels, std::errc::too_many_symbolic_link_levels},
      {"fifo", 0, false, std::errc::not_a_directory, std::errc::not_a_directory},
      {"shut", kAttrDirectory, false, std::errc::permission_denied, std::errc{}},
  };
  for (size_t i = 0; i < std::size(kEntries); ++i) {
    const auto& e = kEntries[i];
    EXPECT_EQ(root.Name(i), e.name);  // in the order they were made
    EXPECT_EQ(root.Attributes(i), e.attributes) << e.name;
    EXPECT_EQ(root.IsLink(i), e.link) << e.name;
    Folder sub;
    FolderStamp stamp;
    auto as = [](std::error_code got, std::errc expected) {
      return expected == std::errc{} ? !got : got == expected;
    };
    EXPECT_PRED2(as, fs.ReadSubfolder(root, e.name, sub), e.read) << e.name;
    EXPECT_PRED2(as, fs.StampOf(root, e.name, stamp), e.stamp) << e.name;
  }
  std::unique_ptr<ReadableFile> opened;
  EXPECT_EQ(fs.OpenForReading(kRoot + "/fifo", opened), FsErrc::NotRegularFile);
  EXPECT_FALSE(opened);
  EXPECT_EQ(fs.RemoveFile(kRoot + "/fifo"), FsErrc::NotRegularFile);
  fs.SetInUse(kRoot + "/file", true);
  EXPECT_EQ(fs.RemoveFile(kRoot + "/file"), FsErrc::InUse);
  EXPECT_FALSE(fs.RemoveFile(kRoot + "/.up"));  // the link, not what it leads to
  EntryKind kind;
  EXPECT_FALSE(fs.LookUp(kRoot + "/.up", kind));
  EXPECT_EQ(kind, EntryKind::Absent);
  EXPECT_FALSE(fs.LookUp(kRoot + "/folder", kind));
  EXPECT_EQ(kind, EntryKind::Folder);

  // Half the budget of 4 for spare reads: the root and one more.
  Folder ahead, refused, plain;
  EXPECT_FALSE(fs.ReadSubfolder(root, "folder", ahead, {true, true}));
  EXPECT_TRUE(ahead.Stamp().known);
  EXPECT_EQ(fs.ReadSubfolder(ahead, "inner", refused, {true, true}),
            std::make_error_code(std::errc::too_many_files_open));
  EXPECT_FALSE(fs.ReadSubfolder(ahead, "inner", plain));
  EXPECT_FALSE(plain.Stamp().known);
  EXPECT_EQ(fs.HeldFolders(), 3);
  EXPECT_EQ(fs.RefusedReads(), 1);
}

}  // namespace
}  // namespace dravell
