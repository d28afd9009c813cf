// Trees that change under the run, trees too deep for path text, too few
// descriptors, files that are not files: nothing outside the walked tree is
// ever read or deleted, and nothing is lost without a word.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>

#include "ScanProcess.h"
#include "TempTree.h"
#include "cli/ConsoleFrontEnd.h"
#include "i18n/Translate.h"
#include "platform/ForwardingFileSystem.h"
#include "platform/posix/PosixFileSystem.h"
#include "search/SearchRun.h"

namespace dravell {
namespace {

using testing::Exists;
using testing::ExistsDeep;
using testing::Fields;
using testing::Lines;
using testing::ReadWhole;
using testing::RecordingWindow;
using testing::RunScan;
using testing::ScanSetup;
using testing::TempTree;

std::string Fixture(const char* name) { return std::string(DRAVELL_FIXTURES) + "/" + name; }

// The machine's file system, with a chance to change the tree just before
// the first call of a kind. `afterReadAhead` runs once a folder has been
// read ahead of the walk, before the walk gets there.
class Meddling : public ForwardingFileSystem {
 public:
  // A hook is spent by the first call of its kind, whatever that call's path, so a test that waits
  // for one particular path must check that its change really took place.
  explicit Meddling(FileSystem& target) : ForwardingFileSystem(target) {}
  std::function<void(const std::string&)> beforeRead, beforeRemove, beforeSubfolder, afterReadAhead;

  std::error_code OpenForReading(const std::string& path,
                                 std::unique_ptr<ReadableFile>& out) override {
    Once(beforeRead, path);
    return target_.OpenForReading(path, out);
  }
  std::error_code RemoveFile(const std::string& path) override {
    Once(beforeRemove, path);
    return target_.RemoveFile(path);
  }
  // The walk's own reads are those that may make room; reads ahead of it
  // take spare descriptors only.
  std::error_code ReadSubfolder(Folder& parent, std::string_view name, Folder& out,
                                ReadOptions how) override {
    std::string path = JoinPath(parent.Path(), name);
    if (!how.spareOnly) Once(beforeSubfolder, path);
    std::error_code e = target_.ReadSubfolder(parent, name, out, how);
    // Runs whatever the read answered, so a read ahead refused for want of a spare descriptor uses
    // the hook up too.
    if (how.spareOnly) Once(afterReadAhead, path);
    return e;
  }

 private:
  static void Once(std::function<void(const std::string&)>& hook, const std::string& path) {
    // The hook is taken out before it runs, so file system calls made while it runs can't set it
    // off again. A moved-from std::function may hold anything, hence the explicit null.
    auto run = std::move(hook);
    hook = nullptr;
    if (run) run(path);
  }
};

// A search run as the window makes it, on any file system.
struct SearchOn {
  // `run` keeps company with `walk` and `window` for its whole life: both are declared above it,
  // so they are built before it and destroyed after it.
  explicit SearchOn(FileSystem& fs, const std::string& folder, bool deleting) : walk(fs), run(walk, window, fs) {
    ConfigureLockFileWalk(walk);
    window.folder = folder;
    window.deleteSwitch = deleting;
    // The callbacks capture `this`, so a SearchOn has to stay where it was built: a copy's walk
    // would call back into the first one.
    walk.OnFichier = [this](TScruteDossier& s, const std::string& nom) { run.ScruteDossierFichier(s, nom); };
    walk.OnErreurDossier = [this](TScruteDossier&, const std::string& nom, std::error_code e) {
      unread[nom] = e;
    };
  }
  // Keyed by the row's first field, the path as the walk listed it. Two rows with the same path
  // would leave just the later one.
  std::map<std::string, std::vector<std::string>> Rows() const {
    std::map<std::string, std::vector<std::string>> rows;
    for (auto& r : window.rows) rows[r[0]] = r;
    return rows;
  }
  RecordingWindow window;
  TScruteDossier walk;
  SearchRun run;
  std::map<std::string, std::error_code> unread;
};

// The rename comes first because symlink refuses a name that is taken. A failed ASSERT leaves this
// function alone, not its caller, which goes on with the failure recorded.
void SwapForLink(const std::string& folder, const std::string& movedTo, const std::string& target) {
  ASSERT_EQ(rename(folder.c_str(), movedTo.c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), folder.c_str()), 0);
}

// "outside" holds the same two names as "tree/sub" but other contents, so a read or delete that
// went through a link to it would show in the rows or on disk. The messages are in French because
// the tests compare with "Oui".
class HostileTree : public ::testing::Test {
 protected:
  void SetUp() override {
    UseLanguage("fr");
    sub = t.Path("tree/sub");
    t.CopyOf(Fixture("unc-netdir-PDOXUSRS.LCK"), "tree/sub/PDOXUSRS.LCK");
    t.File("tree/sub/PARADOX.LCK", "ours");
    outsideLck = t.CopyOf(Fixture("small-PDOXUSRS.LCK"), "outside/PDOXUSRS.LCK");
    outsideParadox = t.File("outside/PARADOX.LCK", "precious");
  }
  TempTree t;
  std::string sub, outsideLck, outsideParadox;
};

TEST_F(HostileTree, AFolderSwappedForALinkMidRunLeadsNoReadAndNoDeleteOutside) {
  Meddling fs(SystemFileSystem());
  // The first file is opened after its folder was listed, so the swap falls between the listing
  // and the reading: from then on the path's text leads to "outside".
  fs.beforeRead = [&](const std::string&) { SwapForLink(sub, t.Path("tree/moved"), t.Path("outside")); };
  SearchOn r(fs, t.Path("tree"), true);
  r.run.Run();

  // Rows keep the path they were listed under, so they are looked up below "sub" although that
  // name is now a link.
  auto rows = r.Rows();
  ASSERT_EQ(rows.size(), 2u);
  // Read and deleted in the folder the walk listed, which is now "moved".
  EXPECT_EQ(rows[sub + "/PDOXUSRS.LCK"][3], "\\\\SERVER\\CASH\\DATA\\");
  // Field 4 tells what became of the file: "Oui" once it is gone, a message when it was kept.
  EXPECT_EQ(rows[sub + "/PDOXUSRS.LCK"][4], "Oui");
  EXPECT_EQ(rows[sub + "/PARADOX.LCK"][4], "Oui");
  EXPECT_FALSE(Exists(t.Path("tree/moved/PDOXUSRS.LCK")));
  EXPECT_FALSE(Exists(t.Path("tree/moved/PARADOX.LCK")));
  EXPECT_EQ(ReadWhole(outsideParadox), "precious");
  EXPECT_TRUE(Exists(outsideLck));
}

// Read when the walk gets there, or read ahead of it and swapped after
// that: either way the link is not followed.
class SwappedBeforeEntering : public HostileTree, public ::testing::WithParamInterface<int> {};

TEST_P(SwappedBeforeEntering, TheFolderIsNotWalkedAndTheConsoleSaysSo) {
  int readAhead = GetParam();
  Meddling fs(SystemFileSystem());
  bool swapped = false;
  auto swap = [&](const std::string& path) {
    // "sub" is the one folder below "tree", so the hook's single call should be for it; `swapped`
    // proves that it was.
    if (path != sub) return;
    SwapForLink(sub, t.Path("tree/moved"), t.Path("outside"));
    swapped = true;
  };
  (readAhead == 0 ? fs.beforeSubfolder : fs.afterReadAhead) = swap;
  ConsoleOptions options;
  options.folder = t.Path("tree");
  options.deleteFiles = true;
  options.readAhead = readAhead;
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  int status = RunConsoleSearch(options, out, err, fs);
  std::string rows = testing::ReadAllAndClose(out), said = testing::ReadAllAndClose(err);
  // Without the swap, the checks that follow would be judging an ordinary run.
  ASSERT_TRUE(swapped);
  EXPECT_EQ(status, 3);
  // "tree" was listed before the swap, so "moved" is not in that listing and its files are not
  // found under the new name either.
  EXPECT_EQ(rows, "");
  EXPECT_NE(said.find("cannot read the folder " + sub + ": "), std::string::npos) << said;
  EXPECT_TRUE(Exists(outsideLck));
  EXPECT_EQ(ReadWhole(outsideParadox), "precious");
  EXPECT_TRUE(Exists(t.Path("tree/moved/PARADOX.LCK")));
}

INSTANTIATE_TEST_SUITE_P(ReadNowOrAhead, SwappedBeforeEntering, ::testing::Values(0, 4),
                         [](const auto& info) { return info.param ? "read_ahead" : "read_on_arrival"; });

// A std::error_code is true when it holds an error: EXPECT_TRUE on RemoveFile means that the
// delete was refused.
TEST_F(HostileTree, AfterTheRunAPathBelowTheStartFolderIsFollowedThroughNoLink) {
  SearchOn r(SystemFileSystem(), t.Path("tree"), false);
  r.run.Run();
  ASSERT_EQ(r.window.rows.size(), 2u);
  SwapForLink(sub, t.Path("tree/moved"), t.Path("outside"));
  // What the row menu does with a listed row once the run is over.
  EXPECT_TRUE(SystemFileSystem().RemoveFile(sub + "/PARADOX.LCK"));
  EXPECT_TRUE(FileIsPresent(sub + "/PARADOX.LCK"));  // can't be told: not "gone"
  EXPECT_EQ(ReadWhole(outsideParadox), "precious");
  EXPECT_TRUE(Exists(t.Path("tree/moved/PARADOX.LCK")));
}

TEST_F(HostileTree, AfterTheRunAFolderMovedAwayIsNoProofThatItsFilesAreGone) {
  SearchOn r(SystemFileSystem(), t.Path("tree"), false);
  r.run.Run();
  // The path now stops at a folder that isn't there, which says nothing of the file: it still
  // exists, in "moved".
  ASSERT_EQ(rename(sub.c_str(), t.Path("tree/moved").c_str()), 0);
  EntryKind kind;
  EXPECT_TRUE(SystemFileSystem().LookUp(sub + "/PARADOX.LCK", kind));  // unknown, not absent
  EXPECT_TRUE(FileIsPresent(sub + "/PARADOX.LCK"));
  // The file is deleted while its folder is away, then the folder gets its name back. Now the
  // folder can be reached and can answer for the name.
  ASSERT_EQ(unlink(t.Path("tree/moved/PARADOX.LCK").c_str()), 0);
  ASSERT_EQ(rename(t.Path("tree/moved").c_str(), sub.c_str()), 0);
  EXPECT_FALSE(FileIsPresent(sub + "/PARADOX.LCK"));  // its folder says it is gone
}

// A folder the walk let go of, to stay within its descriptors, and that
// was replaced meanwhile by another folder of the same name, is not taken
// for the one it listed.
TEST(FolderBudget, AFolderReplacedWhileLetGoIsNotTrusted) {
  TempTree t;
  // Ten folders, "a" to "j", in both trees under the same names: names alone can't tell the decoy
  // from the real one.
  for (char c = 'a'; c <= 'j'; ++c) {
    t.File(std::string("tree/top/") + c + "/x/y/PARADOX.LCK", "real");
    t.File(std::string("decoy/") + c + "/x/y/PARADOX.LCK", "decoy");
  }
  // From "tree" down to a "y" there are five folders (tree, top, a, x, y) and three may be held,
  // so the walk has to let go of some and reach them again later.
  PosixFileSystem fs({true, 3});
  SearchOn r(fs, t.Path("tree"), false);
  int mostHeld = 0;
  bool swapped = false;
  r.walk.OnDossier = [&](TScruteDossier&, const std::string& nom) {
    mostHeld = std::max(mostHeld, fs.HeldFolders());
    // Acts in the first "y" reached, the deepest point, when nine of the ten branches are still to
    // be walked.
    if (swapped || NamePart(nom) != "y") return;
    swapped = true;
    ASSERT_EQ(rename(t.Path("tree/top").c_str(), t.Path("old-top").c_str()), 0);
    ASSERT_EQ(rename(t.Path("decoy").c_str(), t.Path("tree/top").c_str()), 0);
  };
  r.run.Run();
  ASSERT_TRUE(swapped);
  EXPECT_LE(mostHeld, 3);
  EXPECT_EQ(r.window.rows.size(), 1u);  // the one found before the swap
  // Field 2 is the size: "real" has 4 bytes and "decoy" 5, so a row from the decoy would show "5".
  for (auto& row : r.window.rows) EXPECT_EQ(row[2], "4") << row[0];
  // Ten branches less the one entered before the swap: each of the other nine is reported, none is
  // skipped in silence.
  EXPECT_EQ(r.unread.size(), 9u);
  for (auto& [folder, cause] : r.unread) EXPECT_EQ(cause, FsErrc::FolderChanged) << folder;
}

TEST(FolderBudget, AWalkWithFewDescriptorsStillFindsEverything) {
  UseLanguage("fr");
  TempTree t;
  std::string path;
  // Each level gets its own lock file, "d/PARADOX.LCK", "d/d/PARADOX.LCK" and so on, so a level
  // lost when folders are let go would show as fewer than 40 rows.
  for (int level = 0; level < 40; ++level) {
    path += "d/";
    t.File(path + "PARADOX.LCK", "x");
  }
  PosixFileSystem fs({true, 3});
  SearchOn r(fs, t.root(), true);
  int mostHeld = 0;
  r.walk.OnDossier = [&](TScruteDossier&, const std::string&) {
    mostHeld = std::max(mostHeld, fs.HeldFolders());
  };
  r.run.Run();
  EXPECT_EQ(r.window.rows.size(), 40u);
  for (auto& row : r.window.rows) EXPECT_EQ(row[4], "Oui") << row[0];
  EXPECT_LE(mostHeld, 3);
  EXPECT_TRUE(r.unread.empty());
}

struct DeepCase {
  const char* what;
  int levels;
  size_t nameLength;
  long openFileLimit;
  long stackLimit = 0;  // bytes
};

class DeepTree : public ::testing::TestWithParam<DeepCase> {};

TEST_P(DeepTree, LockFilesAtTheBottomAreListedReadAndDeleted) {
  const DeepCase& c = GetParam();
  TempTree t;
  std::string bottom = t.Deep("deep", c.levels, std::string(c.nameLength, 'n'));
  // With a slash for each name the cases come to about 6000, 10040, 6300 and 18000 bytes, beyond
  // the 4096 Linux takes in one path. That is why the files at the bottom are made and checked
  // through FileIn and ExistsDeep.
  ASSERT_GT(bottom.size(), c.levels * c.nameLength);
  t.FileIn(bottom, "PDOXUSRS.LCK", ReadWhole(Fixture("unc-netdir-PDOXUSRS.LCK")));
  t.FileIn(bottom, "PARADOX.LCK", "x");
  t.File("deep/paradox.lck", "top");
  ScanSetup setup;
  setup.openFileLimit = c.openFileLimit;
  setup.stackLimit = c.stackLimit;

  auto listed = RunScan(t, {t.Path("deep")}, setup);
  // Messages are cut short because a single path in them can run to thousands of bytes.
  EXPECT_EQ(listed.status, 0) << listed.err.substr(0, 300);
  auto lines = Lines(listed.out);
  ASSERT_EQ(lines.size(), 3u);
  std::map<std::string, std::vector<std::string>> rows;
  for (auto& l : lines) rows[Fields(l)[0]] = Fields(l);
  EXPECT_EQ(rows[bottom + "/PDOXUSRS.LCK"].at(3), "\\\\\\\\SERVER\\\\CASH\\\\DATA\\\\");

  // The same tree is walked again, now deleting; the first run had to leave the files in place for
  // this one.
  auto deleted = RunScan(t, {"--delete", t.Path("deep")}, setup);
  EXPECT_EQ(deleted.status, 0) << deleted.err.substr(0, 300);
  for (auto& l : Lines(deleted.out)) EXPECT_EQ(Fields(l).at(4), "Oui") << l.substr(0, 100);
  EXPECT_FALSE(ExistsDeep(bottom + "/PDOXUSRS.LCK"));
  EXPECT_FALSE(ExistsDeep(bottom + "/PARADOX.LCK"));
  EXPECT_TRUE(ExistsDeep(bottom));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeepTree,
    ::testing::Values(DeepCase{"three_thousand_levels", 3000, 1, 32},
                      DeepCase{"a_path_of_ten_thousand_bytes", 40, 250, 0},
                      DeepCase{"many_levels_and_sixteen_descriptors", 300, 20, 16},
                      // The walk keeps its place in each folder on the heap:
                      // no depth of tree exhausts the stack.
                      DeepCase{"nine_thousand_levels_in_a_small_stack", 9000, 1, 32, 512L * 1024}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(OnlyRegularFiles, FifosAndDevicesNamedLikeLockFilesAreNeverOpened) {
  TempTree t;
  t.Dir("a");
  t.Dir("b");
  t.Dir("c");
  ASSERT_EQ(mkfifo(t.Path("a/PDOXUSRS.LCK").c_str(), 0666), 0);
  ASSERT_EQ(mkfifo(t.Path("b/paradox.lck").c_str(), 0666), 0);
  // Making a device node takes root's rights, and may be refused even then; the device case is
  // then left out and two rows are expected instead of three.
  bool device = geteuid() == 0 && mknod(t.Path("c/pdoxusrs.net").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  // A writer waiting for a reader: any open of the FIFO would release it.
  pid_t writer = fork();
  if (writer == 0) {
    int fd = open(t.Path("a/PDOXUSRS.LCK").c_str(), O_WRONLY);
    // _exit ends the child without running the destructors and test machinery it inherited from
    // the parent, TempTree's included.
    _exit(fd >= 0 ? 0 : 1);
  }
  // Non-blocking, so that the read after the scan returns at once with -1 when nothing was opened,
  // and the loop over the events does not run.
  int watch = inotify_init1(IN_NONBLOCK);
  for (const char* d : {"a", "b", "c"}) inotify_add_watch(watch, t.Path(d).c_str(), IN_OPEN);

  auto r = RunScan(t, {"--delete", t.root()});

  char events[4096];
  ssize_t n = read(watch, events, sizeof events);
  for (ssize_t at = 0; at < n;) {
    auto* e = reinterpret_cast<inotify_event*>(events + at);
    // An event without a name is the watched folder itself being opened, which the scan must do to
    // list it. One with a name is an entry opened inside it.
    if (e->len > 0) ADD_FAILURE() << "opened: " << e->name;
    // Events vary in length: the fixed header, then `len` bytes of name with its padding.
    at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
  }
  close(watch);
  // With WNOHANG, 0 means that the child is still running, so still blocked in its open. It would
  // wait for ever, hence the kill, and the second waitpid collects it.
  EXPECT_EQ(waitpid(writer, nullptr, WNOHANG), 0) << "the FIFO's writer was let go";
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);

  EXPECT_EQ(r.status, 1);
  auto lines = Lines(r.out);
  // The files are still listed, though none could be read or deleted.
  EXPECT_EQ(lines.size(), device ? 3u : 2u);
  for (auto& l : lines) EXPECT_EQ(Fields(l).at(4), "Impossible de supprimer le fichier ") << l;
  EXPECT_NE(r.err.find("Impossible d'ouvrir " + t.Path("a/PDOXUSRS.LCK")), std::string::npos);
  EXPECT_TRUE(Exists(t.Path("a/PDOXUSRS.LCK")) && Exists(t.Path("b/paradox.lck")));
  if (device) {
    EXPECT_TRUE(Exists(t.Path("c/pdoxusrs.net")));
  }
}

// "Oui" says the file is gone; a check that fails can't say that.
TEST(Presence, ACheckThatFailsCountsAsPresent) {
  // Both the delete and the check after it fail, so the run has no proof either way and must
  // report the file as kept.
  struct Failing : ForwardingFileSystem {
    using ForwardingFileSystem::ForwardingFileSystem;
    std::error_code RemoveFile(const std::string&) override { return std::make_error_code(std::errc::io_error); }
    std::error_code LookUp(const std::string&, EntryKind&) override {
      return std::make_error_code(std::errc::io_error);
    }
  };
  UseLanguage("fr");
  TempTree t;
  t.File("PARADOX.LCK", "x");
  Failing fs(SystemFileSystem());
  SearchOn r(fs, t.root(), true);
  r.run.Run();
  ASSERT_EQ(r.window.rows.size(), 1u);
  EXPECT_EQ(r.window.rows[0][4], "Impossible de supprimer le fichier ");
  ASSERT_EQ(r.window.deleted.size(), 1u);
  EXPECT_EQ(r.window.deleted[0].outcome, FoundFile::Outcome::Kept);
  EXPECT_EQ(r.window.deleted[0].keptBecause, std::errc::io_error) << "the delete call's answer travels";
}

TEST(Presence, AFolderThatCanNotBeSearchedIsNoProofOfAbsence) {
  // Root passes permission checks, so the look-up has to be made as another user, and switching to
  // one takes root.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
  TempTree t;
  std::string path = t.File("shut/PARADOX.LCK", "x");
  // With 0700 the folder can be searched by its owner alone: the other user's look-up fails
  // without learning whether the file exists.
  chmod(t.Path("shut").c_str(), 0700);
  EXPECT_EQ(testing::AsNobody([&] {
              EntryKind kind;
              bool failed = bool(SystemFileSystem().LookUp(path, kind));
              return failed && FileIsPresent(path) ? 0 : 1;
            }),
            0);
  EntryKind kind;
  // The contrast: in a folder that can be searched, a name that isn't there is a plain answer, no
  // error and the kind Absent.
  EXPECT_FALSE(SystemFileSystem().LookUp(t.Path("absent"), kind));
  EXPECT_EQ(kind, EntryKind::Absent);
}

}  // namespace
}  // namespace dravell
