// Reading folders ahead changes where a listing comes from, never what the
// walk reports nor in which order: every case here walks the same tree
// once one folder at a time (the reference) and once reading ahead, and
// the two reports must be identical, pumps included. Random trees with
// links, hidden and unreadable folders, odd names; trees changed in the
// middle of the run; nested runs, runs stopped by an exception, few
// descriptors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "MemoryFileSystem.h"
#include "TempTree.h"
#include "WalkReport.h"
#include "platform/ForwardingFileSystem.h"
#include "platform/posix/PosixFileSystem.h"
#include "scan/Scrute.h"
#include "search/SearchRun.h"

namespace dravell {
namespace {

using testing::AsNobody;
using testing::TempTree;

using testing::Difference;
using testing::Hook;
using testing::Report;
using testing::VirtualClock;
using testing::Walk;

// A random tree: folders of random width and depth, lock files under
// their names in any case, other files, hidden entries, links to folders
// (some making cycles) and to files, dangling links, FIFOs, odd names, and
// (when `shut` is set) folders nobody but their owner may read.
class RandomTree {
 public:
  RandomTree(const std::string& root, unsigned seed, bool shut) : random_(seed), shut_(shut) {
    Fill(root, 0);
    for (auto& [link, target] : links_) ::symlink(target.c_str(), link.c_str());
  }
  const std::vector<std::string>& Folders() const { return folders_; }

 private:
  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  std::string Name() {
    if (Below(10) == 0) return "pdoxusrs.net";  // a folder named like a lock file
    static const char* const kNames[] = {"a", "B", "data", "Partage", ".cache", "été", "sp ace",
                                         "x\xff\xfe", "PARADOX.LCK", "deep", "z9", "\tTab"};
    return kNames[Below(12)] + std::to_string(Below(100));
  }

  void File(const std::string& path, const std::string& content) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      (void)!::write(fd, content.data(), content.size());
      ::close(fd);
    }
  }

  void Fill(const std::string& folder, int depth) {
    folders_.push_back(folder);
    static const char* const kFiles[] = {"PARADOX.LCK", "pdoxusrs.net", "PdoxUsrs.Lck", "notes.txt",
                                         ".hidden", "paradox.lck.old", "PDOXUSRS.NET"};
    for (int i = Below(5); i > 0; --i)
      File(folder + "/" + kFiles[Below(7)], std::string(static_cast<size_t>(Below(300)), 'x'));
    if (Below(12) == 0) ::mkfifo((folder + "/PARADOX.LCK").c_str(), 0644);
    if (Below(6) == 0) links_.push_back({folder + "/link" + std::to_string(Below(9)), Pick()});
    if (Below(10) == 0) links_.push_back({folder + "/PARADOX.LCK", "nowhere"});
    int subfolders = depth >= 4 ? 0 : Below(depth == 0 ? 6 : 5);
    for (int i = 0; i < subfolders; ++i) {
      std::string sub = folder + "/" + Name();
      if (::mkdir(sub.c_str(), 0755) != 0) continue;  // the same name twice
      Fill(sub, depth + 1);
    }
    if (shut_ && depth > 0 && Below(8) == 0) ::chmod(folder.c_str(), 0300);
  }

  std::string Pick() { return folders_[static_cast<size_t>(Below(static_cast<int>(folders_.size())))]; }

  std::mt19937 random_;
  bool shut_;
  std::vector<std::string> folders_;  // in the order they were made
  std::vector<std::pair<std::string, std::string>> links_;
};

// A folder changed shortly before it was read ahead is read again when the
// walk reaches it (its times may not show a change made since): trees are
// left to age past that before the walks whose listings read ahead should
// be used. Real file times can only age in real time: this waits until the
// newest of them, by the file system's own clock, is past the two seconds.
void LetTreesAge(const std::string& root) {
  namespace fs = std::filesystem;
  auto nanoseconds = [](const struct timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; };
  int64_t newest = 0;
  auto note = [&](const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0)
      newest = std::max({newest, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)});
  };
  note(root);
  std::error_code e;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, e);
       !e && it != fs::recursive_directory_iterator(); it.increment(e))
    if (it->is_directory(e) && !it->is_symlink(e)) note(it->path().string());
  const int64_t settled = newest + int64_t{2'100'000'000};
  for (;;) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (nanoseconds(now) >= settled) return;
    std::this_thread::sleep_for(std::chrono::nanoseconds(settled - nanoseconds(now)));
  }
}

// Runs `body` as an unprivileged user in a child process (so that a shut
// folder really can't be read), and fails with what it printed.
void ExpectAsNobody(const std::function<std::string()>& body) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
  int status = AsNobody([&] {
    try {
      std::string failure = body();
      if (failure.empty()) return 0;
      std::fprintf(stderr, "%s\n", failure.c_str());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "exception: %s\n", e.what());
    }
    return 1;
  });
  EXPECT_EQ(status, 0) << "see the child's message above";
}

TEST(ReadAhead, RandomTreesAreReportedInTheOrderOfTheSequentialWalk) {
  TempTree t;
  ExpectAsNobody([&]() -> std::string {
    auto root = [&](unsigned seed) { return t.Path("tree" + std::to_string(seed)); };
    for (unsigned seed = 1; seed <= 40; ++seed) RandomTree(t.Dir("tree" + std::to_string(seed)), seed, true);
    LetTreesAge(t.root());
    for (unsigned seed = 1; seed <= 40; ++seed) {
      Report reference = Walk(SystemFileSystem(), root(seed), 0);
      for (int width : {1, 3, 16}) {
        PosixFileSystem fs;
        std::string d = Difference(reference, Walk(fs, root(seed), width));
        if (!d.empty()) return "seed " + std::to_string(seed) + ", width " + std::to_string(width) + ": " + d;
        if (fs.HeldFolders() != 0) return "folders still held after seed " + std::to_string(seed);
      }
    }
    return "";
  });
}

// Changes made to the tree while the walk goes through it, to a folder it
// has not reached yet (and may well have read ahead already).
enum class Change { Remove, MoveAway, SwapForLink, AddLockFile, RemoveLockFiles, Shut, Replace };
const Change kChanges[] = {Change::Remove,          Change::MoveAway, Change::SwapForLink,
                           Change::AddLockFile,     Change::RemoveLockFiles,
                           Change::Shut,            Change::Replace};

void Apply(Change change, const std::string& folder, const std::string& elsewhere) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  switch (change) {
    case Change::Remove: fs::remove_all(folder, ignored); break;
    case Change::MoveAway: ::rename(folder.c_str(), (elsewhere + "/moved").c_str()); break;
    case Change::SwapForLink:
      ::rename(folder.c_str(), (elsewhere + "/moved").c_str());
      ::symlink(elsewhere.c_str(), folder.c_str());
      break;
    case Change::AddLockFile: {
      int fd = ::open((folder + "/PARADOX.LCK").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) ::close(fd);
      ::mkdir((folder + "/new").c_str(), 0755);
      break;
    }
    case Change::RemoveLockFiles:
      for (const char* name : {"PARADOX.LCK", "pdoxusrs.net", "PdoxUsrs.Lck", "PDOXUSRS.NET"})
        ::unlink((folder + "/" + name).c_str());
      break;
    case Change::Shut: ::chmod(folder.c_str(), 0); break;
    case Change::Replace:
      ::rename(folder.c_str(), (elsewhere + "/moved").c_str());
      ::mkdir(folder.c_str(), 0755);
      ::close(::open((folder + "/pdoxusrs.net").c_str(), O_WRONLY | O_CREAT, 0644));
      break;
  }
}

std::string Base(unsigned seed, int pass) { return "c" + std::to_string(seed) + "-" + std::to_string(pass); }

TEST(ReadAhead, FoldersChangedBeforeTheWalkReachesThemAreSeenAsTheyAreThen) {
  TempTree t;
  ExpectAsNobody([&]() -> std::string {
    constexpr unsigned kCases = 60;
    // The same tree twice, built before either walk, changed at the same point.
    std::vector<std::string> folders[kCases + 1][2];
    for (unsigned seed = 1; seed <= kCases; ++seed)
      for (int pass = 0; pass < 2; ++pass)
        folders[seed][pass] = RandomTree(t.Dir(Base(seed, pass) + "/tree"), seed + 1000, false).Folders();
    LetTreesAge(t.root());
    std::mt19937 random(7);
    for (unsigned seed = 1; seed <= kCases; ++seed) {
      Change change = kChanges[seed % std::size(kChanges)];
      const std::vector<std::string>& made = folders[seed][0];
      if (made.size() < 3) continue;
      size_t when = 1 + random() % made.size();
      size_t target = 1 + random() % (made.size() - 1);
      Report reports[2];
      for (int pass = 0; pass < 2; ++pass) {
        size_t seen = 0;
        bool done = false;
        PosixFileSystem fs;
        std::string base = t.Path(Base(seed, pass));
        reports[pass] = Walk(fs, base + "/tree", pass == 0 ? 0 : 8, [&](TScruteDossier&, const std::string& e) {
          if (done || e[0] != 'D' || ++seen < when) return;
          done = true;
          Apply(change, folders[seed][pass][target], base);
        });
      }
      std::string d = Difference(reports[0], reports[1]);
      if (!d.empty()) return "seed " + std::to_string(seed) + ": " + d;
    }
    return "";
  });
}

// The machine's file system, with every read ahead counted: how many ran,
// and the most that ran at once; on a share, the look-ups that tell a
// folder unchanged too, made ahead or on arrival. Given a virtual clock,
// each read ahead, and on a share each look-up, takes a round trip on it.
class SlowReads : public ForwardingFileSystem {
 public:
  explicit SlowReads(FileSystem& target, VirtualClock* clock = nullptr, int64_t roundTrip = 0)
      : ForwardingFileSystem(target), clock_(clock), roundTrip_(roundTrip) {}
  std::atomic<int> running{0}, mostAtOnce{0}, ran{0}, kept{0};
  std::atomic<int> probesUsed{0};
  std::atomic<size_t> checksMade{0};  // look-ups made ahead, on the readers
  // The first read ahead waits until a second one is being made too.
  bool awaitCompany = false;
  // What each read ahead takes in real time, to have some running when
  // the walk is stopped (the verdict does not depend on it).
  std::chrono::milliseconds pause{0};

  std::error_code ReadFolder(const std::string& path, Folder& out) override {
    walker_ = std::this_thread::get_id();
    return target_.ReadFolder(path, out);
  }
  std::error_code ReadSubfolder(Folder& parent, std::string_view name, Folder& out,
                                ReadOptions how) override {
    if (!how.spareOnly) return target_.ReadSubfolder(parent, name, out, how);
    int now = ++running;
    for (int most = mostAtOnce; now > most && !mostAtOnce.compare_exchange_weak(most, now);) {
    }
    if (awaitCompany && !accompanied_.exchange(true)) AwaitCompany();
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
    RoundTrip();
    std::error_code e = target_.ReadSubfolder(parent, name, out, how);
    --running;
    ++ran;
    return e;
  }
  std::error_code StampOf(Folder& parent, std::string_view name, FolderStamp& out) override {
    if (parent.OnAShare()) RoundTrip();
    bool ahead = std::this_thread::get_id() != walker_;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      madeAhead_[JoinPath(parent.Path(), name)] = ahead;
    }
    std::error_code e = target_.StampOf(parent, name, out);
    if (ahead) ++checksMade;
    return e;
  }
  // Called exactly when a listing read ahead is used.
  void Refresh(Folder& folder) override {
    ++kept;
    std::lock_guard<std::mutex> lock(mutex_);
    probesUsed += madeAhead_[folder.Path()];
    target_.Refresh(folder);
  }

 private:
  void RoundTrip() {
    if (clock_) clock_->Wait(roundTrip_);
  }
  void AwaitCompany() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (mostAtOnce < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  }
  VirtualClock* clock_;
  int64_t roundTrip_;
  std::atomic<bool> accompanied_{false};
  std::thread::id walker_;
  std::mutex mutex_;
  std::map<std::string, bool> madeAhead_;  // the last look-up of each folder
};

// Sixty folders side by side, twenty more below the first, thirty levels
// below the second; made once, and aged so that its listings read ahead
// are used (the walks here change nothing).
const std::string& AgedWideTree() {
  static TempTree t;
  static const std::string root = [] {
    for (int i = 0; i < 60; ++i) t.File("wide/f" + std::to_string(i) + "/PARADOX.LCK", "x");
    for (int i = 0; i < 20; ++i) t.File("wide/f0/g" + std::to_string(i) + "/pdoxusrs.net", "y");
    t.Deep("wide/f1", 30, "d");
    LetTreesAge(t.Path("wide"));
    return t.Path("wide");
  }();
  return root;
}

TEST(ReadAhead, SeveralReadsAreInFlightAtOnceAndNeverMoreThanTheWidth) {
  const std::string& wide = AgedWideTree();
  Report reference = Walk(SystemFileSystem(), wide, 0);
  for (int width : {2, 6}) {
    PosixFileSystem posix;
    SlowReads fs(posix);
    fs.awaitCompany = true;
    EXPECT_EQ(Difference(reference, Walk(fs, wide, width)), "");
    EXPECT_GT(fs.ran, 40) << "width " << width;
    EXPECT_GT(fs.kept, 40) << "listings read ahead and used, width " << width;
    EXPECT_GE(fs.mostAtOnce, 2) << "width " << width;
    // The walk's own thread may make one read too, rather than wait.
    EXPECT_LE(fs.mostAtOnce, width + 1) << "width " << width;
    EXPECT_EQ(posix.HeldFolders(), 0);
  }
}

// On a share each folder read ahead is checked, when the walk gets there,
// by a look-up made a moment before on a worker, while the walk was busy.
TEST(ReadAhead, OnAShareFoldersAreCheckedAheadAndTheReportStaysTheSame) {
  const std::string& wide = AgedWideTree();
  Report reference = Walk(SystemFileSystem(), wide, 0);
  PosixFileSystem posix({true, 0, true});
  VirtualClock clock;
  SlowReads fs(posix, &clock, 3'000'000);
  WalkClock walkClock = clock.ForWalk(1);
  AheadTally tally;
  // Each event costs the walk half a millisecond, so that the reads made
  // ahead go stale and checks are made ahead of it; and at each the walk
  // waits for its readers to have made what it began ahead: on a loaded
  // machine it would make most of it itself.
  auto lockstep = [&](TScruteDossier& walk, const std::string&) {
    clock.Work(500'000);
    AheadTally asked = walk.Tally();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((static_cast<size_t>(fs.ran) != asked.readsBegun - asked.readsWithdrawn ||
            fs.checksMade != asked.probesBegun - asked.probesWithdrawn) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
  };
  EXPECT_EQ(Difference(reference, Walk(fs, wide, 8, lockstep, &walkClock, &tally)), "");
  EXPECT_GT(fs.kept, 40);
  EXPECT_GT(tally.probesUsed, 20u) << "checks made ahead and used";
  std::printf("%zu reads ahead stood, %zu checks made ahead used\n", tally.readsStood, tally.probesUsed);
  EXPECT_LT(fs.probesUsed, fs.kept) << "some made on arrival";
  EXPECT_EQ(posix.HeldFolders(), 0);
}

// A width chosen as the walk goes changes from folder to folder, reads
// begun at one width are taken in at another: on a virtual clock whose
// times jump at random, the report stays the same.
TEST(ReadAhead, AWidthThatKeepsChangingLeavesTheReportAsItWas) {
  const std::string& wide = AgedWideTree();
  Report reference = Walk(SystemFileSystem(), wide, 0);
  for (unsigned seed : {1u, 2u, 3u}) {
    // The walk's thread alone sees the jumps, so that they follow from the
    // seed whatever the readers do; on theirs no time passes.
    std::mt19937 random(seed);
    long long wall = 0, cpu = 0;
    std::thread::id walker = std::this_thread::get_id();
    auto jump = [&](long long& clock, long long most) {
      if (std::this_thread::get_id() == walker)
        clock += std::uniform_int_distribution<long long>(0, most)(random);
      return std::chrono::nanoseconds(std::this_thread::get_id() == walker ? clock : 0);
    };
    WalkClock jumpy{[&] { return jump(wall, 20'000'000); }, [&] { return jump(cpu, 4'000'000); }, 1};
    PosixFileSystem posix;  // local: the width is chosen as the walk goes
    SlowReads fs(posix);
    EXPECT_EQ(Difference(reference, Walk(fs, wide, -1, {}, &jumpy)), "") << "seed " << seed;
    EXPECT_GT(fs.ran, 0) << "seed " << seed << ": read ahead at times";
    EXPECT_EQ(posix.HeldFolders(), 0);
  }
}

TEST(ReadAhead, DescriptorsStayWithinTheBudget) {
  const std::string& wide = AgedWideTree();
  Report reference = Walk(SystemFileSystem(), wide, 0);
  for (int budget : {3, 5, 12, 40}) {
    PosixFileSystem fs({true, budget});
    int mostHeld = 0;
    Report report = Walk(fs, wide, 8, [&](TScruteDossier&, const std::string&) {
      mostHeld = std::max(mostHeld, fs.HeldFolders());
    });
    EXPECT_EQ(Difference(reference, report), "") << "budget " << budget;
    EXPECT_LE(mostHeld, budget);
    EXPECT_EQ(fs.HeldFolders(), 0);
  }
}

struct Stop {};

// An event that throws (a failing row, or the window closing at a pump)
// ends the walk at once: the reads still running are waited for, those
// not begun are dropped, and nothing stays open.
TEST(ReadAhead, AnExceptionEndsTheWalkAndLeavesNothingOpen) {
  const std::string& wide = AgedWideTree();
  for (bool share : {false, true}) {
    for (const char* kind : {"F", "P", "D"}) {
      for (int after : {1, 5, 30}) {
        PosixFileSystem posix({true, 0, share});
        SlowReads fs(posix);
        fs.pause = std::chrono::milliseconds(2);
        int seen = 0;
        auto throwing = [&](TScruteDossier&, const std::string& e) {
          if (e[0] == kind[0] && ++seen == after) throw Stop{};
        };
        EXPECT_THROW(Walk(fs, wide, 6, throwing), Stop) << kind << " " << after;
        EXPECT_EQ(posix.HeldFolders(), 0) << kind << " " << after;
        EXPECT_EQ(fs.running, 0);
      }
    }
  }
}

// A walk started from inside another one's pump (the window's pump runs
// the button again) shares the file system and disturbs nothing of it.
TEST(ReadAhead, ANestedWalkLeavesTheOuterOneAsItWas) {
  const std::string& wide = AgedWideTree();
  auto run = [&](int width) {
    PosixFileSystem fs;
    Report inner;
    bool nested = false;
    Report outer = Walk(fs, wide, width, [&](TScruteDossier&, const std::string& e) {
      if (nested || e != "D /f7") return;
      nested = true;
      inner = Walk(fs, wide + "/f0", width);
    });
    EXPECT_EQ(fs.HeldFolders(), 0);
    outer.insert(outer.end(), inner.begin(), inner.end());
    return outer;
  };
  Report reference = run(0);
  EXPECT_GT(reference.size(), 100u);
  EXPECT_EQ(Difference(reference, run(4)), "");
}

}  // namespace
}  // namespace dravell
