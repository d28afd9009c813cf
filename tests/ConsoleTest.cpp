// The headless front end, run as the real program on real trees.
#include <fcntl.h>
#include <locale.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ScanProcess.h"
#include "TempTree.h"
#include "cli/CellEscape.h"
#include "cli/ConsoleFrontEnd.h"
#include "i18n/Translate.h"

namespace dravell {
namespace {

using testing::Exists;
using testing::Holder;
using testing::ReadWhole;
using testing::TempTree;

using testing::Fields;
using testing::Lines;
using Result = testing::ScanResult;

// The default environment asks for English through LANGUAGE, yet tests that use it expect French
// messages. A program that took its language from these variables would fail them.
Result Scan(const TempTree& t, std::vector<std::string> args,
            std::vector<std::string> env = {"LANG=en_US.UTF-8", "LANGUAGE=en"}) {
  testing::ScanSetup setup;
  setup.env = std::move(env);
  return testing::RunScan(t, std::move(args), setup);
}

std::string Fixture(const char* name) { return std::string(DRAVELL_FIXTURES) + "/" + name; }

// In Posix style a backslash is doubled, so an escape such as \t in the output can't be confused
// with a backslash and a t that were in the name. Bytes that don't form valid UTF-8 become \xNN
// one at a time: the two bytes of a cut-short sequence give two escapes. The NUL case passes an
// explicit length, because a string built from the bare literal would stop at the NUL.
TEST(CellEscape, KeepsUtf8AndEscapesTheRest) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"C:\\DATA\\", "C:\\\\DATA\\\\"},
      {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
      {"supprim\xC3\xA9", "supprim\xC3\xA9"},
      {"caf\xE9", "caf\\xE9"},
      {"\xC0\xAF", "\\xC0\\xAF"},                 // overlong "/"
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},        // a surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},   // four bytes
      {"\xE2\x82", "\\xE2\\x82"},                 // cut short
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeCell(c.in, PathStyle::Posix), c.out) << c.in;
}

TEST(CellEscape, WindowsPathsAreWrittenAsWindowsWritesThem) {
  // One U+FFFD for each thing that can't be shown: an unpaired surrogate
  // (three bytes of WTF-8), a control character, a stray byte.
  const std::string r = "\xEF\xBF\xBD";
  // Backslashes stay single here, since unshowable characters are replaced rather than escaped.
  // The surrogate pair in the wrong order, low before high, counts as two unpaired ones and gives
  // two U+FFFD, while the valid two-byte control U+0085 gives one. The literal before "b" is split
  // because a hex escape would otherwise take the b as another digit.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"D:\\pas\\ici", "D:\\pas\\ici"},
      {"\\\\SERVER\\CASH\\DATA\\", "\\\\SERVER\\CASH\\DATA\\"},
      {"C:\\x\\t\\n", "C:\\x\\t\\n"},
      {"C:\\caf\xC3\xA9\\\xF0\x9F\x98\x80", "C:\\caf\xC3\xA9\\\xF0\x9F\x98\x80"},
      {"C:\\a\xED\xA0\x80" "b", "C:\\a" + r + "b"},
      {"C:\\\xED\xB0\x80\xED\xA0\x81", "C:\\" + r + r},
      {"net\tpath\n", "net" + r + "path" + r},
      {"\xC2\x85", r},
      {"\xE9t\xE9", r + "t" + r},
  };
  for (const Case& c : cases) {
    // For Windows paths both functions must give the same text, so one table serves for both.
    EXPECT_EQ(EscapeCell(c.in, PathStyle::Windows), c.out) << c.in;
    EXPECT_EQ(EscapeForTerminal(c.in, PathStyle::Windows), c.out) << c.in;
  }
}

TEST(Console, ListsTheRealLockFilesWithTheirNetPathsInFrench) {
  TempTree t;
  std::string unc = t.CopyOf(Fixture("unc-netdir-PDOXUSRS.LCK"), "srv/PDOXUSRS.LCK");
  std::string para = t.CopyOf(Fixture("PARADOX.LCK"), "srv/PARADOX.LCK");
  Result r = Scan(t, {t.root()});
  EXPECT_EQ(r.status, 0);
  auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 2u);
  std::map<std::string, std::vector<std::string>> rows;
  // Rows are keyed by path, so the test doesn't depend on the order in which the search finds the
  // files.
  for (auto& l : lines) rows[Fields(l)[0]] = Fields(l);
  // Looking up a missing path in the map creates an empty row, so this must stop the test before
  // the fields are indexed.
  ASSERT_EQ(rows[unc].size(), 5u);
  EXPECT_EQ(rows[unc][2], "46080");
  // Two layers of escaping meet here: the eight leading backslashes in the source are four in the
  // output, which stand for the two that begin the network path.
  EXPECT_EQ(rows[unc][3], "\\\\\\\\SERVER\\\\CASH\\\\DATA\\\\");
  EXPECT_EQ(rows[unc][4], "Non");
  EXPECT_EQ(rows[para][3], "N/A");
  EXPECT_EQ(r.err, "La recherche est terminée !\n");
  EXPECT_TRUE(Exists(unc) && Exists(para));
}

TEST(Console, DeleteRemovesWhatIsFreeAndKeepsWhatIsHeld) {
  TempTree t;
  std::string free = t.CopyOf(Fixture("small-PDOXUSRS.LCK"), "a/pdoxusrs.lck");
  std::string held = t.CopyOf(Fixture("local-netdir-PDOXUSRS.LCK"), "b/PDOXUSRS.LCK");
  // The holder has to outlive the scan, so that the file is still held when the program tries to
  // delete it.
  Holder holder(held);
  Result r = Scan(t, {"--delete", t.root()});
  // One kept file is enough for status 1, even though the other was deleted.
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(Exists(free));
  EXPECT_TRUE(Exists(held));
  std::map<std::string, std::string> deleted;
  for (auto& l : Lines(r.out)) deleted[Fields(l)[0]] = Fields(l)[4];
  EXPECT_EQ(deleted[free], "Oui");
  EXPECT_EQ(deleted[held], "Impossible de supprimer le fichier ");
  EXPECT_EQ(r.err, "dravell-scan: kept " + held + ": " + holder.Named() + "\n"
                   "La recherche / suppression est terminée !\n");
}

TEST(Console, EscapesNamesThatAreNotUtf8AndCanStillDeleteThem) {
  TempTree t;
  // The lone E9 byte isn't valid UTF-8. The row must show it escaped, while deletion has to work
  // on the raw bytes.
  std::string path = t.File("caf\xE9\tx/PARADOX.LCK", "");
  Result r = Scan(t, {"--delete", t.root()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Fields(Lines(r.out).at(0))[0], t.root() + "/caf\\xE9\\tx/PARADOX.LCK");
  EXPECT_FALSE(Exists(path));
}

TEST(Console, DatesFollowTheUsersRegionalSettingsButTextsStayFrench) {
  // The locale is created just to learn whether the machine has it, then freed; the scans get
  // theirs from the environment.
  locale_t french = newlocale(LC_TIME_MASK, "fr_FR.UTF-8", nullptr);
  if (!french) GTEST_SKIP() << "no fr_FR.UTF-8 locale on this machine";
  freelocale(french);
  TempTree t;
  t.File("a/PARADOX.LCK");
  t.File("b/PARADOX.LCK");
  // Years count from 1900 and months from 0, so this is 4 March 2011, 05:06:08 local time. Day and
  // month differ, which lets the cases tell 04/03 from 03/04.
  std::tm tm{};
  tm.tm_year = 2011 - 1900, tm.tm_mon = 2, tm.tm_mday = 4, tm.tm_hour = 5, tm.tm_min = 6,
  tm.tm_sec = 8, tm.tm_isdst = -1;
  t.SetLastWrite("a/PARADOX.LCK", mktime(&tm));
  // mktime writes its own answer into tm_isdst, so it is set back to -1 to have daylight saving
  // worked out afresh. A time of exactly midnight is expected to print as the date alone.
  tm.tm_hour = 0, tm.tm_min = 0, tm.tm_sec = 0, tm.tm_isdst = -1;
  t.SetLastWrite("b/PARADOX.LCK", mktime(&tm));
  struct Case {
    std::vector<std::string> env;
    std::string timed, midnight;
  } cases[] = {{{"LANG=fr_FR.UTF-8"}, "04/03/2011 05:06:08", "04/03/2011"},
               {{"LC_ALL=fr_FR.UTF-8", "LANGUAGE=en"}, "04/03/2011 05:06:08", "04/03/2011"},
               {{"LANG=C"}, "03/04/11 05:06:08", "03/04/11"}};
  for (const Case& c : cases) {
    Result r = Scan(t, {t.root()}, c.env);
    std::map<std::string, std::vector<std::string>> rows;
    for (auto& l : Lines(r.out)) rows[Fields(l)[0]] = Fields(l);
    EXPECT_EQ(rows[t.Path("a/PARADOX.LCK")].at(1), c.timed) << c.env[0];
    EXPECT_EQ(rows[t.Path("b/PARADOX.LCK")].at(1), c.midnight) << c.env[0];
    // "Non" must appear even with LANGUAGE=en or LANG=C: the locale changes the date column and
    // leaves the texts alone.
    EXPECT_EQ(rows[t.Path("a/PARADOX.LCK")].at(4), "Non") << c.env[0];
  }
}

TEST(Console, CannotOpenGoesToStandardError) {
  TempTree t;
  // A FIFO bears the lock file's name but isn't a regular file, and a plain blocking open for
  // reading would wait for a writer. The scan must instead report it, still list its row with an
  // empty fourth field, and end with status 0.
  ASSERT_EQ(mkfifo(t.Path("PDOXUSRS.LCK").c_str(), 0666), 0);
  Result r = Scan(t, {t.root()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Impossible d'ouvrir " + t.Path("PDOXUSRS.LCK") + "\nLa recherche est terminée !\n");
  EXPECT_EQ(Fields(Lines(r.out).at(0))[3], "");
}

TEST(Console, AnErrorEndsTheRunWithStatusTwoAndKeepsTheRowsSoFar) {
  TempTree t;
  std::string cut = t.File("b/PDOXUSRS.LCK", "x");  // its read fails
  // The search runs inside the test process here so that a failing file system can be passed in;
  // the language is therefore set by a call, not through a child's environment.
  UseLanguage("fr");
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  testing::FailingReads fs;
  EXPECT_EQ(RunConsoleSearch(t.root(), false, out, err, fs), 2);
  std::string printed = testing::ReadAllAndClose(out);
  EXPECT_EQ(testing::ReadAllAndClose(err), "Une erreur est survenue !\n");
  // The row whose read failed is listed as far as it got: path, date, size.
  EXPECT_NE(printed.find(cut + "\t"), std::string::npos);
  auto lines = Lines(printed);
  auto row = std::find_if(lines.begin(), lines.end(), [&](auto& l) { return Fields(l)[0] == cut; });
  ASSERT_NE(row, lines.end());
  // A complete row has five fields, so three show that it broke off after the size.
  EXPECT_EQ(Fields(*row).size(), 3u);
}

TEST(Console, UsageErrors) {
  TempTree t;
  // An empty folder name is a usage error, just like a missing one, with or without --delete.
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {{{}, 2},
               {{"--delete"}, 2},
               {{"--frobnicate", t.root()}, 2},
               {{t.root(), t.root()}, 2},
               {{""}, 2},
               {{"--delete", ""}, 2},
               {{"--help"}, 0}};
  for (const Case& c : cases) {
    Result r = Scan(t, c.args);
    EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.args);
    // Usage goes to standard output when asked for and to standard error after a mistake; the
    // other stream must stay empty.
    EXPECT_NE((r.status ? r.err : r.out).find("Usage: dravell-scan"), std::string::npos);
    EXPECT_EQ(r.status ? r.out : r.err, "");
  }
}

// A file kept is the search doing its job; a folder it could not read is a
// search not done, whatever else it met.
TEST(Console, TheExitStatusTellsAFolderLeftUnreadFromFilesKept) {
  struct Case {
    bool unreadFolder;
    std::vector<std::string> options;
    // Status 3 outranks 1: with --check and an unread folder, the file that can't be deleted no
    // longer decides the result.
    int status;
  } cases[] = {{false, {}, 0}, {false, {"--check"}, 1}, {true, {}, 3}, {true, {"--check"}, 3}};
  for (const Case& c : cases) {
    TempTree t;
    std::string lck = t.File("a/PARADOX.LCK", "x");  // root's: this user may not delete it
    if (c.unreadFolder) ::chmod(t.Dir("b").c_str(), 0);
    testing::ScanSetup setup;
    // Root ignores permission bits, so the scan runs as another user for the mode 0 folder to be
    // unreadable.
    setup.asUser = testing::NobodyUid();
    std::vector<std::string> args = c.options;
    args.push_back(t.root());
    Result r = testing::RunScan(t, args, setup);
    std::string what = ::testing::PrintToString(args);
    EXPECT_EQ(r.status, c.status) << what << "\n" << r.err;
    // The lock file in the readable folder must be listed even when its sibling can't be read.
    ASSERT_EQ(Lines(r.out).size(), 1u) << what;
    EXPECT_EQ(Fields(Lines(r.out)[0])[0], lck) << what;
    // Comparing the two booleans checks both directions: the message must appear for an unread
    // folder and be absent otherwise.
    EXPECT_EQ(r.err.find("cannot read the folder " + t.Path("b") + ": ") != std::string::npos,
              c.unreadFolder)
        << what << "\n" << r.err;
  }
}

TEST(Console, AnOptionLikeFolderAfterDoubleDash) {
  TempTree t;
  // Without the double dash an unknown option ends in status 2, as the usage cases show, so status
  // 3 proves that -x reached the search.
  Result r = Scan(t, {"--", "-x"});
  // Taken as a folder, not an option: one that does not exist, said so.
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("cannot read the folder -x: No such file or directory"), std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace dravell
