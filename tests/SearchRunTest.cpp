#include "search/SearchRun.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>

#include "MemoryFileSystem.h"
#include "TempTree.h"
#include "i18n/Translate.h"
#include "platform/Regional.h"
#include "search/DateCell.h"
#include "search/FileOutcome.h"
#include "search/KeptReason.h"

namespace dravell {
namespace {

using testing::Exists;
using testing::Holder;
using testing::RecordingWindow;
using testing::TempTree;
using Row = std::vector<std::string>;

// The window's walk and run, on a real folder.
struct WindowRun {
  // The walk and the window must stay above run: members are built in declaration order, and run's
  // constructor is given both.
  TScruteDossier walk;
  RecordingWindow window;
  SearchRun run;

  explicit WindowRun(const std::string& folder, FileSystem& fs = SystemFileSystem())
      : walk(fs), run(walk, window, fs) {
    UseLanguage("fr");
    ConfigureLockFileWalk(walk);
    // The callback holds `this`, so a WindowRun has to stay where it was built; a copy's walk
    // would still call the first one's run.
    walk.OnFichier = [this](TScruteDossier& s, const std::string& n) { run.ScruteDossierFichier(s, n); };
    window.folder = folder;
  }
  const Row& RowFor(const std::string& path) const {
    // The path must match exactly. A missing row throws, so the test fails with the path named.
    for (const Row& r : window.rows)
      if (r[0] == path) return r;
    throw std::runtime_error("no row for " + path);
  }
};

std::string Fixture(const char* name) { return std::string(DRAVELL_FIXTURES) + "/" + name; }

TEST(SearchRun, ListsEveryLockFileWithItsCells) {
  TempTree t;
  t.CopyOf(Fixture("unc-netdir-PDOXUSRS.LCK"), "DATA/PDOXUSRS.LCK");
  t.CopyOf(Fixture("small-PDOXUSRS.LCK"), "other/pdoxusrs.lck");
  t.CopyOf(Fixture("PARADOX.LCK"), "DATA/PARADOX.LCK");
  t.File("DATA/PDOXUSRS.NET", "net");
  t.File("DATA/table.db", "not a lock file");
  t.SetLastWrite("DATA/PDOXUSRS.LCK", 1234567890);
  WindowRun r(t.root());
  r.run.Run();

  // Five files were made, but table.db is not a lock file's name, which leaves four rows.
  ASSERT_EQ(r.window.rows.size(), 4u);
  const Row& lck = r.RowFor(t.Path("DATA/PDOXUSRS.LCK"));
  DateTime local;
  ToLocalTime(1234567890, local);
  // The cell is expected in steps of two seconds, rounded down: 31 would show as 30. In a zone
  // whole minutes away from UTC this time ends in 30 seconds, which the rounding leaves alone.
  local.second = local.second / 2 * 2;
  EXPECT_EQ(lck, (Row{t.Path("DATA/PDOXUSRS.LCK"), FormatDateCell(local), "46080",
                      "\\\\SERVER\\CASH\\DATA\\", "Non"}));
  EXPECT_EQ(r.RowFor(t.Path("other/pdoxusrs.lck"))[3], "C:\\");  // lower case is read too
  EXPECT_EQ(r.RowFor(t.Path("DATA/PARADOX.LCK"))[3], "N/A");
  EXPECT_EQ(r.RowFor(t.Path("DATA/PDOXUSRS.NET"))[2], "3");
  EXPECT_EQ(r.RowFor(t.Path("DATA/PDOXUSRS.NET"))[3], "N/A");
  EXPECT_TRUE(Exists(t.Path("DATA/PDOXUSRS.LCK")));  // the switch is off: nothing touched
  EXPECT_EQ(r.window.infos, std::vector<std::string>{"La recherche est terminée !"});
  EXPECT_TRUE(r.window.errors.empty());
  EXPECT_EQ(r.window.cursors, (std::vector<AppCursor>{AppCursor::Hourglass, AppCursor::Arrow}));
  // RecordingWindow starts with the menu attached, so false means the run detached it and left it
  // so.
  EXPECT_FALSE(r.window.menuAttached);
}

TEST(SearchRun, DeletesWhenTheSwitchIsOnAndKeepsWhatIsInUse) {
  TempTree t;
  std::string free = t.CopyOf(Fixture("local-netdir-PDOXUSRS.LCK"), "a/PDOXUSRS.LCK");
  std::string held = t.CopyOf(Fixture("unc-netdir-PDOXUSRS.LCK"), "b/PDOXUSRS.LCK");
  std::string locked = t.File("c/PARADOX.LCK", "x");
  // On POSIX a delete needs write permission on the folder, not on the file, so a plain unlink
  // would succeed here. A read-only file must be kept all the same.
  chmod(locked.c_str(), 0444);
  // The constructor returns only once the other process has the file open, so it is in use before
  // Run starts.
  Holder holder(held);
  WindowRun r(t.root());
  r.window.deleteSwitch = true;
  r.run.Run();

  EXPECT_FALSE(Exists(free));
  EXPECT_EQ(r.RowFor(free)[4], "Oui");
  EXPECT_EQ(r.RowFor(free)[3], "C:\\");  // read before it went
  EXPECT_TRUE(Exists(held));
  EXPECT_EQ(r.RowFor(held)[3], "\\\\SERVER\\CASH\\DATA\\");
  EXPECT_EQ(r.RowFor(held)[4], "Impossible de supprimer le fichier ");
  EXPECT_TRUE(Exists(locked));
  EXPECT_EQ(r.RowFor(locked)[4], "Impossible de supprimer le fichier ");
  EXPECT_EQ(r.window.infos, std::vector<std::string>{"La recherche / suppression est terminée !"});
}

TEST(SearchRun, TheSwitchIsReadAfreshForEveryFile) {
  TempTree t;
  t.File("a/paradox.lck");
  t.File("b/paradox.lck");
  WindowRun r(t.root());
  // The switch is off when Run is called and only this callback turns it on. A run that read it
  // once at the start would put "Non" in both rows.
  r.walk.PumpMessages = [&] { r.window.deleteSwitch = true; };  // ticked during the walk
  r.run.Run();
  ASSERT_EQ(r.window.rows.size(), 2u);
  // The first file's own pump already sees the switch on.
  EXPECT_EQ(r.window.rows[0][4], "Oui");
  EXPECT_EQ(r.window.rows[1][4], "Oui");
  // The closing text goes by the switch as it stands at the end, not as it stood when Run was
  // called.
  EXPECT_EQ(r.window.infos.back(), "La recherche / suppression est terminée !");
}

TEST(SearchRun, DateCellLeavesOutMidnightAndShowsYearsOutsideThePackedRange) {
  TempTree t;
  struct Case {
    const char* rel;
    DateTime local;
  } cases[] = {{"midnight/paradox.lck", {2011, 3, 4, 0, 0, 0}},
               {"old/paradox.lck", {1975, 6, 7, 8, 9, 11}},
               {"far/paradox.lck", {2150, 1, 2, 3, 4, 5}}};
  for (const Case& c : cases) {
    t.File(c.rel);
    std::tm tm{};
    tm.tm_year = static_cast<int>(c.local.year - 1900);
    tm.tm_mon = c.local.month - 1;
    tm.tm_mday = c.local.day;
    tm.tm_hour = c.local.hour;
    tm.tm_min = c.local.minute;
    tm.tm_sec = c.local.second;
    tm.tm_isdst = -1;
    t.SetLastWrite(c.rel, mktime(&tm));
  }
  WindowRun r(t.root());
  r.run.Run();
  ASSERT_TRUE(r.window.errors.empty());
  EXPECT_EQ(r.RowFor(t.Path("midnight/paradox.lck"))[1], "03/04/11");  // C locale: no time
  EXPECT_EQ(r.RowFor(t.Path("old/paradox.lck"))[1], "06/07/75 08:09:11");
  EXPECT_EQ(r.RowFor(t.Path("far/paradox.lck"))[1], "01/02/50 03:04:05");
}

TEST(SearchRun, ATimeTheCalendarCanNotShowIsShownAsItIsInUtc) {
  struct Case {
    int64_t seconds;
    const char* cell;
  } cases[] = {
      {0, "1970-01-01 00:00:00 UTC"},
      {-1, "1969-12-31 23:59:59 UTC"},
      {951825600, "2000-02-29 12:00:00 UTC"},
      {int64_t(1) << 60, "36534630048-05-13 13:56:16 UTC"},
  };
  // The cases cover the epoch, one second before it (which must go back to the previous day), a
  // leap day in a century year, and 2^60 seconds, whose year is too large for the 32-bit tm_year
  // of the C calendar functions.
  for (const Case& c : cases) EXPECT_EQ(FormatDateCell(UtcCalendar(c.seconds)), c.cell) << c.seconds;

  // A file system that keeps such a time (tmpfs does).
  char folder[] = "/dev/shm/dravell-test-XXXXXX";
  // mkdtemp writes the real name over the X's, so the path has to be a writable array.
  if (!mkdtemp(folder)) GTEST_SKIP() << "no /dev/shm";
  std::string path = std::string(folder) + "/PARADOX.LCK";
  close(open(path.c_str(), O_CREAT | O_WRONLY, 0644));
  struct timespec times[2] = {{int64_t(1) << 60, 0}, {int64_t(1) << 60, 0}};
  struct stat st;
  // A file system may accept the call and store another time, so the time is read back before
  // anything is expected of the cell.
  bool kept = utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 && stat(path.c_str(), &st) == 0 &&
              st.st_mtim.tv_sec == int64_t(1) << 60;
  if (kept) {
    WindowRun r(folder);
    r.run.Run();
    EXPECT_EQ(r.RowFor(path)[1], "36534630048-05-13 13:56:16 UTC");
  }
  // Removed by hand, as no TempTree owns this folder, and before the skip below, which returns
  // from the test.
  unlink(path.c_str());
  rmdir(folder);
  if (!kept) GTEST_SKIP() << "the file system does not keep such a time";
}

TEST(SearchRun, ShowsTheTrueSizeOfHugeFiles) {
  TempTree t;
  std::string path = t.File("PARADOX.LCK");
  // Extends the empty file without writing data. The size is above 2,147,483,647, so a signed
  // 32-bit size would show as -1294967296.
  ASSERT_EQ(truncate(path.c_str(), 3'000'000'000LL), 0);
  WindowRun r(t.root());
  r.run.Run();
  EXPECT_EQ(r.RowFor(path)[2], "3000000000");
}

TEST(SearchRun, AFileThatCannotBeOpenedLeavesAnEmptyCell) {
  TempTree t;
  std::string fifo = t.Path("PDOXUSRS.LCK");
  // A named pipe has the right name but no content to read. An ordinary blocking open would wait
  // for a writer, and none comes, so the run has to give up on it without hanging.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  WindowRun r(t.root());
  r.run.Run();
  EXPECT_EQ(r.RowFor(fifo)[3], "");
  // One file that cannot be opened costs a message box, not the run: the closing message still
  // follows.
  EXPECT_EQ(r.window.messages, std::vector<std::string>{"Impossible d'ouvrir " + fifo});
  EXPECT_EQ(r.window.infos.size(), 1u);
}

TEST(SearchRun, AMissingFolderGivesAnEmptyListAndTheClosingMessage) {
  TempTree t;
  WindowRun r(t.Path("absent"));
  // Planted so that the empty list proves Run clears old rows even when there is no folder to
  // walk.
  r.window.rows.push_back({"left over"});
  r.run.Run();
  EXPECT_TRUE(r.window.rows.empty());
  EXPECT_EQ(r.window.infos, std::vector<std::string>{"La recherche est terminée !"});
}

TEST(SearchRun, AReadErrorEndsTheRunWithTheErrorBoxAndKeepsTheRows) {
  TempTree t;
  t.File("a/PDOXUSRS.LCK", "x");
  testing::FailingReads fs;
  WindowRun r(t.root(), fs);
  r.run.Run();
  // Opening succeeds and the first read throws. The row was added before that read, so it outlives
  // the failure.
  ASSERT_EQ(r.window.rows.size(), 1u);
  EXPECT_EQ(r.window.errors, std::vector<std::string>{"Une erreur est survenue !"});
  EXPECT_TRUE(r.window.infos.empty());
  // The hourglass must be taken down on the error path too.
  EXPECT_EQ(r.window.cursors.back(), AppCursor::Arrow);
}

TEST(SearchRun, ANestedRunEmptiesTheListAndTheOuterRunCarriesOn) {
  TempTree t;
  t.File("outer/a/paradox.lck");
  t.File("outer/b/paradox.lck");
  t.File("inner/pdoxusrs.net");
  WindowRun r(t.Path("outer"));
  int pumps = 0;
  // Stands in for a user starting a new search while messages are pumped. Pumps made inside the
  // nested run count 3 or more and return at once, so it does not nest again.
  r.walk.PumpMessages = [&] {
    // The second pump comes once the outer run has listed its first file.
    if (++pumps != 2) return;
    ASSERT_EQ(r.window.rows.size(), 1u);
    r.window.folder = t.Path("inner");
    // Uses the same walk and run objects while their outer Run is still on the stack, so state
    // kept in them must survive re-entry. The outer run also has to keep its own folder after the
    // folder text changes.
    r.run.Run();
    EXPECT_EQ(r.window.infos.size(), 1u);
  };
  r.run.Run();
  // The outer run's first row went with the nested run's clearing.
  ASSERT_EQ(r.window.rows.size(), 2u);
  EXPECT_EQ(r.window.rows[0][0], t.Path("inner/pdoxusrs.net"));
  // rfind from position 0 tests for a prefix. Either a or b may be the file left for the outer
  // run, since the order of a listing is not fixed.
  EXPECT_EQ(r.window.rows[1][0].rfind(t.Path("outer/"), 0), 0u);
  EXPECT_EQ(r.window.infos.size(), 2u);
}

// What becomes of each file, on the memory file system: decided by the
// search alone, whatever front end shows it.
const std::string kData = "/srv/data";

// The memory file system, with deletes whose report says otherwise than
// what they did: a delete that claims success and leaves the name (as
// Windows does for a file deleted while another process has it open), and
// one that removes the file and reports a failure all the same.
class DeleteReportsOtherwise : public testing::MemoryFileSystem {
 public:
  using MemoryFileSystem::MemoryFileSystem;
  // Both hold full paths. A path in both counts as claimsSuccess, which is looked at first.
  std::set<std::string> claimsSuccess, removesAndFails;
  std::error_code RemoveFile(const std::string& path) override {
    if (claimsSuccess.count(path)) return {};
    // The real delete comes first, so the name is already gone when its answer is replaced by an
    // error.
    std::error_code answer = MemoryFileSystem::RemoveFile(path);
    return removesAndFails.count(path) ? std::make_error_code(std::errc::io_error) : answer;
  }
};

// The files of the cases below, in folders of their own.
void Plant(DeleteReportsOtherwise& fs) {
  for (const char* name : {"free", "held", "fifo", "stays", "vanishes"}) {
    std::string path = kData + "/" + name + "/PARADOX.LCK";
    if (std::string(name) == "fifo")
      fs.AddSpecial(path);
    else
      fs.AddFile(path, "x");
  }
  fs.SetInUse(kData + "/held/PARADOX.LCK", true);
  fs.claimsSuccess.insert(kData + "/stays/PARADOX.LCK");
  fs.removesAndFails.insert(kData + "/vanishes/PARADOX.LCK");
}

// The last record the run gave each row, by the folder it is in.
struct Outcomes : RunFrontEnd {
  std::vector<FoundFile> rows;
  void ClearRows() override { rows.clear(); }
  // A row's id is its index, so it holds only until the next ClearRows; UpdateRow throws on an
  // index past the end.
  RowId AddRow(const FoundFile& file) override {
    rows.push_back(file);
    return static_cast<RowId>(rows.size() - 1);
  }
  void UpdateRow(RowId row, const FoundFile& file) override { rows.at(row) = file; }
  std::string FolderText() override { return kData; }
  bool DeleteSwitchChecked() override { return deleting; }
  // An error or message box fails the test, while the information box is let through because a run
  // closes with one.
  void ShowError(const std::string& text) override { ADD_FAILURE() << text; }
  void ShowInformation(const std::string&) override {}
  void ShowMessage(const std::string& text) override { ADD_FAILURE() << text; }
  bool deleting = false;
};

// "deleted", "listed", ... and why: what a front end is given to show.
std::string Told(const FoundFile& f) {
  // There is no default, so a compiler that warns about unhandled enum values points here when an
  // outcome is added.
  switch (f.outcome) {
    case FoundFile::Outcome::Listed: return "listed";
    case FoundFile::Outcome::Deleted: return "deleted";
    case FoundFile::Outcome::Deletable: return "deletable";
    case FoundFile::Outcome::Kept: return std::string("kept: ") + ReasonName(ReasonKept(f.keptBecause));
    case FoundFile::Outcome::WouldBeKept:
      return std::string("would keep: ") + ReasonName(ReasonKept(f.keptBecause));
  }
  return "?";
}

TEST(FileOutcome, EachModeOfTheRunAndTheRowMenusDelete) {
  struct Case {
    const char* folder;
    const char *listed, *deleted, *checked, *rowMenu;
  } cases[] = {
      {"free", "listed", "deleted", "deletable", "deleted"},
      {"held", "listed", "kept: in_use", "would keep: in_use", "kept: in_use"},
      {"fifo", "listed", "kept: not_regular_file", "would keep: not_regular_file", "kept: not_regular_file"},
      // The run trusts only the file's absence; the row menu, the report.
      {"stays", "listed", "kept: in_use", "deletable", "deleted"},
      {"vanishes", "listed", "deleted", "deletable", "kept: access_denied"},
  };
  enum Mode { kList, kDelete, kCheck };
  for (Mode mode : {kList, kDelete, kCheck}) {
    DeleteReportsOtherwise fs;
    Plant(fs);
    TScruteDossier walk(fs);
    ConfigureLockFileWalk(walk);
    Outcomes shown;
    shown.deleting = mode == kDelete;
    SearchRun run(walk, shown, fs);
    if (mode == kCheck) run.WithoutDeleting = FileAction::Check;
    walk.OnFichier = [&](TScruteDossier& s, const std::string& n) { run.ScruteDossierFichier(s, n); };
    run.Run();
    std::map<std::string, std::string> told;
    for (const FoundFile& f : shown.rows) told[f.path] = Told(f);
    ASSERT_EQ(told.size(), std::size(cases)) << mode;
    for (const Case& c : cases) {
      std::string path = kData + "/" + c.folder + "/PARADOX.LCK";
      const char* expected = mode == kList ? c.listed : mode == kDelete ? c.deleted : c.checked;
      EXPECT_EQ(told[path], expected) << mode << " " << c.folder;
      // Only a delete removes anything, and only what it says it did or
      // what its report hid.
      bool gone = mode == kDelete && (told[path] == "deleted");
      EXPECT_EQ(FileIsPresent(path, fs), !gone) << mode << " " << c.folder;
    }
  }
  for (const Case& c : cases) {
    DeleteReportsOtherwise fs;
    Plant(fs);
    FoundFile file;
    file.path = kData + "/" + c.folder + "/PARADOX.LCK";
    int asked = 0;
    HolderQuestions questions;
    EXPECT_TRUE(DeleteOneFile(file, [&] { return ++asked > 0; }, fs, questions)) << c.folder;
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Told(file), c.rowMenu) << c.folder;
  }
}

TEST(FileOutcome, TheRowMenuDoesNothingWithoutAFileOrAYes) {
  DeleteReportsOtherwise fs;
  Plant(fs);
  FoundFile file;
  file.path = kData + "/free/PARADOX.LCK";
  HolderQuestions questions;
  EXPECT_FALSE(DeleteOneFile(file, [] { return false; }, fs, questions));
  EXPECT_TRUE(FileIsPresent(file.path, fs)) << "answered no: left alone";
  EXPECT_EQ(file.outcome, FoundFile::Outcome::Listed);
  for (const std::string& absent : {kData + "/free/PDOXUSRS.NET", kData + "/free"}) {
    file.path = absent;
    bool asked = false;
    EXPECT_FALSE(DeleteOneFile(file, [&] { return asked = true; }, fs, questions)) << absent;
    EXPECT_FALSE(asked) << "no file there: nothing is asked " << absent;
  }
}

TEST(FileOutcome, OnAShareOnlyTheServerCouldTellSoACheckCannot) {
  DeleteReportsOtherwise fs(testing::MemoryFileSystem::Options{true});
  fs.AddFile(kData + "/PARADOX.LCK", "x");
  FoundFile file;
  file.path = kData + "/PARADOX.LCK";
  HolderQuestions questions;
  DealWithFile(file, FileAction::Check, fs, questions);
  EXPECT_EQ(Told(file), "would keep: cannot_check");
  EXPECT_TRUE(FileIsPresent(file.path, fs));
  DealWithFile(file, FileAction::Delete, fs, questions);
  EXPECT_EQ(Told(file), "deleted") << "the server let it go";
  EXPECT_FALSE(file.keptBecause) << "nothing is left of the check's answer";
}

}  // namespace
}  // namespace dravell
