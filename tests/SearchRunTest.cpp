#include "search/SearchRun.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TempTree.h"
#include "i18n/Translate.h"
#include "platform/Regional.h"
#include "search/DateCell.h"

namespace dravell {
namespace {

using testing::Exists;
using testing::Holder;
using testing::RecordingWindow;
using testing::TempTree;
using Row = std::vector<std::string>;

// The window's walk and run, on a real folder.
struct WindowRun {
  TScruteDossier walk;
  RecordingWindow window;
  SearchRun run;

  explicit WindowRun(const std::string& folder, FileSystem& fs = SystemFileSystem())
      : walk(fs), run(walk, window, fs) {
    UseLanguage("fr");
    ConfigureLockFileWalk(walk);
    walk.OnFichier = [this](TScruteDossier& s, const std::string& n) { run.ScruteDossierFichier(s, n); };
    window.folder = folder;
  }
  const Row& RowFor(const std::string& path) const {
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
  r.run.Button1Click();

  ASSERT_EQ(r.window.rows.size(), 4u);
  const Row& lck = r.RowFor(t.Path("DATA/PDOXUSRS.LCK"));
  DateTime local;
  ToLocalTime(1234567890, local);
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
  EXPECT_FALSE(r.window.menuAttached);
}

TEST(SearchRun, DeletesWhenTheSwitchIsOnAndKeepsWhatIsInUse) {
  TempTree t;
  std::string free = t.CopyOf(Fixture("local-netdir-PDOXUSRS.LCK"), "a/PDOXUSRS.LCK");
  std::string held = t.CopyOf(Fixture("unc-netdir-PDOXUSRS.LCK"), "b/PDOXUSRS.LCK");
  std::string locked = t.File("c/PARADOX.LCK", "x");
  chmod(locked.c_str(), 0444);
  Holder holder(held);
  WindowRun r(t.root());
  r.window.deleteSwitch = true;
  r.run.Button1Click();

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
  r.walk.PumpMessages = [&] { r.window.deleteSwitch = true; };  // ticked during the walk
  r.run.Button1Click();
  ASSERT_EQ(r.window.rows.size(), 2u);
  // The first file's own pump already sees the switch on.
  EXPECT_EQ(r.window.rows[0][4], "Oui");
  EXPECT_EQ(r.window.rows[1][4], "Oui");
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
    tm.tm_year = c.local.year - 1900;
    tm.tm_mon = c.local.month - 1;
    tm.tm_mday = c.local.day;
    tm.tm_hour = c.local.hour;
    tm.tm_min = c.local.minute;
    tm.tm_sec = c.local.second;
    tm.tm_isdst = -1;
    t.SetLastWrite(c.rel, mktime(&tm));
  }
  WindowRun r(t.root());
  r.run.Button1Click();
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
  for (const Case& c : cases) EXPECT_EQ(FormatDateCell(UtcCalendar(c.seconds)), c.cell) << c.seconds;

  // A file system that keeps such a time (tmpfs does).
  char folder[] = "/dev/shm/dravell-test-XXXXXX";
  if (!mkdtemp(folder)) GTEST_SKIP() << "no /dev/shm";
  std::string path = std::string(folder) + "/PARADOX.LCK";
  close(open(path.c_str(), O_CREAT | O_WRONLY, 0644));
  struct timespec times[2] = {{int64_t(1) << 60, 0}, {int64_t(1) << 60, 0}};
  struct stat st;
  bool kept = utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 && stat(path.c_str(), &st) == 0 &&
              st.st_mtim.tv_sec == int64_t(1) << 60;
  if (kept) {
    WindowRun r(folder);
    r.run.Button1Click();
    EXPECT_EQ(r.RowFor(path)[1], "36534630048-05-13 13:56:16 UTC");
  }
  unlink(path.c_str());
  rmdir(folder);
  if (!kept) GTEST_SKIP() << "the file system does not keep such a time";
}

TEST(SearchRun, ShowsTheTrueSizeOfHugeFiles) {
  TempTree t;
  std::string path = t.File("PARADOX.LCK");
  ASSERT_EQ(truncate(path.c_str(), 3'000'000'000LL), 0);
  WindowRun r(t.root());
  r.run.Button1Click();
  EXPECT_EQ(r.RowFor(path)[2], "3000000000");
}

TEST(SearchRun, AFileThatCannotBeOpenedLeavesAnEmptyCell) {
  TempTree t;
  std::string fifo = t.Path("PDOXUSRS.LCK");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  WindowRun r(t.root());
  r.run.Button1Click();
  EXPECT_EQ(r.RowFor(fifo)[3], "");
  EXPECT_EQ(r.window.messages, std::vector<std::string>{"Impossible d'ouvrir " + fifo});
  EXPECT_EQ(r.window.infos.size(), 1u);
}

TEST(SearchRun, AMissingFolderGivesAnEmptyListAndTheClosingMessage) {
  TempTree t;
  WindowRun r(t.Path("absent"));
  r.window.rows.push_back({"left over"});
  r.run.Button1Click();
  EXPECT_TRUE(r.window.rows.empty());
  EXPECT_EQ(r.window.infos, std::vector<std::string>{"La recherche est terminée !"});
}

TEST(SearchRun, AReadErrorEndsTheRunWithTheErrorBoxAndKeepsTheRows) {
  TempTree t;
  t.File("a/PDOXUSRS.LCK", "x");
  testing::FailingReads fs;
  WindowRun r(t.root(), fs);
  r.run.Button1Click();
  ASSERT_EQ(r.window.rows.size(), 1u);
  EXPECT_EQ(r.window.errors, std::vector<std::string>{"Une erreur est survenue !"});
  EXPECT_TRUE(r.window.infos.empty());
  EXPECT_EQ(r.window.cursors.back(), AppCursor::Arrow);
}

TEST(SearchRun, ANestedRunEmptiesTheListAndTheOuterRunCarriesOn) {
  TempTree t;
  t.File("outer/a/paradox.lck");
  t.File("outer/b/paradox.lck");
  t.File("inner/pdoxusrs.net");
  WindowRun r(t.Path("outer"));
  int pumps = 0;
  r.walk.PumpMessages = [&] {
    // The second pump comes once the outer run has listed its first file.
    if (++pumps != 2) return;
    ASSERT_EQ(r.window.rows.size(), 1u);
    r.window.folder = t.Path("inner");
    r.run.Button1Click();
    EXPECT_EQ(r.window.infos.size(), 1u);
  };
  r.run.Button1Click();
  // The outer run's first row went with the nested run's clearing.
  ASSERT_EQ(r.window.rows.size(), 2u);
  EXPECT_EQ(r.window.rows[0][0], t.Path("inner/pdoxusrs.net"));
  EXPECT_EQ(r.window.rows[1][0].rfind(t.Path("outer/"), 0), 0u);
  EXPECT_EQ(r.window.infos.size(), 2u);
}

}  // namespace
}  // namespace dravell
