// dravell-scan's rows for people (a terminal) and for programs (JSON Lines).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <termios.h>

#include <chrono>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <thread>

#include "ScanProcess.h"
#include "TempTree.h"
#include "cli/CellEscape.h"
#include "cli/Progress.h"
#include "cli/RowFormat.h"
#include "cli/Summary.h"
#include "i18n/Translate.h"

namespace dravell {
namespace {

using testing::Holder;
using testing::Lines;
using testing::RunScan;
using testing::ScanSetup;
using testing::TempTree;

std::string Fixture(const char* name) { return std::string(DRAVELL_FIXTURES) + "/" + name; }

std::string FromHex(const std::string& hex) {
  std::string bytes;
  // Two digits make one byte: "2F61" becomes "/a". A single digit left at the end is ignored, and
  // stoi throws on a pair that doesn't start with a hex digit.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

TEST(Json, OneObjectPerRowWithFixedWordsAndExactBytes) {
  TempTree t;
  std::string lck = t.CopyOf(Fixture("unc-netdir-PDOXUSRS.LCK"), "srv/PDOXUSRS.LCK");
  // The name holds the lone byte E9, which is not valid UTF-8, followed by a real backslash and an
  // "x". The row must not confuse that backslash with an escape of its own.
  std::string odd = t.File("caf\xE9\\x/PARADOX.LCK", "x");
  std::string held = t.File("held/pdoxusrs.net", "n");
  Holder holder(held);
  ScanSetup setup;
  auto r = RunScan(t, {"--json", "--delete", t.root()}, setup);
  // Status 1 because the held file stays, although the other two are deleted.
  EXPECT_EQ(r.status, 1);
  std::map<std::string, nlohmann::json> rows;
  for (auto& line : Lines(r.out)) {
    nlohmann::json j = nlohmann::json::parse(line);  // each line stands alone
    // Rows are keyed by the exact path. "path_bytes" is there only when "path" could not carry the
    // bytes as they are, so it is preferred when present.
    std::string exact = j.contains("path_bytes") ? FromHex(j["path_bytes"]) : j["path"].get<std::string>();
    rows[exact] = j;
  }
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[lck]["net_path"], "\\\\SERVER\\CASH\\DATA\\");
  EXPECT_EQ(rows[lck]["size"], 46080);
  EXPECT_EQ(rows[lck]["outcome"], "deleted");
  // "outcome" is a fixed word for programs, while "deleted_text" comes from the catalog and
  // follows the language.
  EXPECT_EQ(rows[lck]["deleted_text"], "Oui");
  EXPECT_TRUE(rows[odd]["net_path"].is_null());
  // EF BF BD is U+FFFD in UTF-8, the replacement character, standing here for the one byte E9.
  EXPECT_EQ(rows[odd]["path"], t.root() + "/caf\xEF\xBF\xBD\\x/PARADOX.LCK");
  EXPECT_EQ(rows[held]["outcome"], "refused");
  EXPECT_EQ(rows[held]["deleted_text"], "Impossible de supprimer le fichier ");
  EXPECT_FALSE(rows[held].contains("path_bytes"));
  // The date: ISO 8601 with its offset, beside the regional text.
  std::string date = rows[lck]["date"];
  // Nineteen characters of date and time plus six of offset, as in 2026-12-17T14:30:52+00:00; so
  // index 10 is the "T" and index 19 the offset's sign.
  EXPECT_EQ(date.size(), 25u) << date;
  EXPECT_EQ(date[10], 'T');
  EXPECT_TRUE(date[19] == '+' || date[19] == '-') << date;
  EXPECT_FALSE(rows[lck]["date_text"].get<std::string>().empty());

  // Without --delete the file still held is merely listed, and its word is "kept". A file that a
  // delete or a check could not take has "refused" instead, so the two words must not be swapped.
  auto kept = RunScan(t, {"--json", t.root()});
  for (auto& line : Lines(kept.out)) EXPECT_EQ(nlohmann::json::parse(line)["outcome"], "kept");
}

TEST(Check, TestsEveryFileAsADeleteWouldAndDeletesNothing) {
  TempTree t;
  std::string held = t.File("held/PARADOX.LCK", "x");
  std::string readOnly = t.File("ro/PARADOX.LCK", "x");
  // On Linux the mode of a file doesn't stop its removal, which depends on the folder. The refusal
  // expected for this file is therefore the program's own rule.
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  std::string free = t.CopyOf(Fixture("small-PDOXUSRS.LCK"), "free/PDOXUSRS.LCK");
  std::map<std::string, nlohmann::json> rows;
  testing::ScanResult r;
  std::string heldBy;
  {
    // The holder lives only in this block. Its description is copied to heldBy first, because it
    // is compared after the holder has gone, and the delete further down needs the file released.
    Holder holder(held);
    heldBy = holder.Named();
    r = RunScan(t, {"--check", "--json", t.root()});
    for (auto& line : Lines(r.out)) {
      nlohmann::json j = nlohmann::json::parse(line);
      rows[j["path"]] = j;
    }
  }
  EXPECT_EQ(r.status, 1) << "some would be kept";
  EXPECT_EQ(rows[free]["outcome"], "deletable");
  EXPECT_EQ(rows[free]["deleted_text"], "Supprimable");
  EXPECT_EQ(rows[free]["net_path"], "C:\\");
  EXPECT_FALSE(rows[free].contains("reason"));
  EXPECT_EQ(rows[held]["outcome"], "refused");
  EXPECT_EQ(rows[held]["reason"], "in_use");
  EXPECT_EQ(rows[held]["deleted_text"], "utilisé par un autre processus");
  EXPECT_EQ(rows[readOnly]["reason"], "write_protected");
  EXPECT_NE(r.err.find("dravell-scan: would keep " + held + ": " + heldBy + "\n"),
            std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("would keep " + free), std::string::npos) << r.err;
  // The files must all still exist, the deletable one included: the check may not remove what it
  // tests.
  for (const std::string& f : {held, readOnly, free}) EXPECT_TRUE(testing::Exists(f)) << f;

  // Left as it was found: the holder gone, a delete takes the free files.
  auto deleted = RunScan(t, {"--delete", t.root()});
  EXPECT_FALSE(testing::Exists(free));
  EXPECT_FALSE(testing::Exists(held));
  EXPECT_TRUE(testing::Exists(readOnly));

  // The delete above emptied this folder, so the check finds no file at all and still ends with
  // status 0. The next one finds a free file and ends the same way.
  auto allFree = RunScan(t, {"--check", t.Path("free")});
  EXPECT_EQ(allFree.status, 0) << "nothing left there: nothing would be kept";
  t.File("free/PARADOX.LCK", "x");
  allFree = RunScan(t, {"--check", t.Path("free")});
  EXPECT_EQ(allFree.status, 0) << allFree.err;
  // Field 4 is the last of the tab-separated row: path, date, size, network path, outcome.
  EXPECT_EQ(testing::Fields(Lines(allFree.out).at(0)).at(4), "Supprimable");

  // Status 2 marks an error, as against 1 for files that were kept.
  auto both = RunScan(t, {"--check", "--delete", t.root()});
  EXPECT_EQ(both.status, 2);
  EXPECT_NE(both.err.find("--check and --delete exclude each other"), std::string::npos) << both.err;
  EXPECT_TRUE(testing::Exists(readOnly));
}

TEST(Summary, CheckedFilesAndSeveralPathsThatDiffer) {
  RunSummary summary;
  // A null netPath makes a file that records no path by its kind; an empty one makes a
  // PDOXUSRS.LCK whose path is unknown. Both count as files found, and neither adds a path.
  auto add = [&](FoundFile::Outcome outcome, const char* netPath) {
    FoundFile f;
    f.examined = true;
    f.outcome = outcome;
    f.hasNetPath = netPath != nullptr;
    if (netPath) f.netPath = netPath;
    summary.Add(f);
  };
  using O = FoundFile::Outcome;
  add(O::Deletable, "\\\\S\\A\\");
  add(O::Deletable, "\\\\S\\A\\");
  add(O::WouldBeKept, "D:\\");
  add(O::Deletable, "");  // a PDOXUSRS.LCK that could not be opened records nothing
  add(O::Deletable, nullptr);
  add(O::Deletable, "C:\\");
  EXPECT_EQ(summary.Lines(), (std::vector<std::string>{
                                 "6 lock files found, 5 deletable, 1 would be kept",
                                 "network paths recorded: \\\\S\\A\\ (2), C:\\ (1), D:\\ (1)",
                                 "C:\\, D:\\ differ from \\\\S\\A\\, the most common: the likely cause of "
                                 "\"Directory is controlled by other .NET file\""}));
}

TEST(Summary, NoPathIsTheMostCommonWhenTheyAreAsManyEach) {
  RunSummary summary;
  for (const char* path : {"C:\\", "\\\\S\\A\\"}) {
    FoundFile f;
    // The outcome stays at its default, Listed; only the paths matter to the line looked at here.
    f.examined = f.hasNetPath = true;
    f.netPath = path;
    summary.Add(f);
  }
  // The third line, after the counts and the list of paths. With one file for each path there is
  // no majority to measure the others against, so neither is called the odd one. at() throws if
  // the line is missing.
  EXPECT_EQ(summary.Lines().at(2),
            "the network paths differ, none the most common: the likely cause of \"Directory is "
            "controlled by other .NET file\"");
}

TEST(Summary, CountsAndTheNetworkPathsThatDifferOnStandardErrorOnly) {
  TempTree t;
  t.CopyOf(Fixture("unc-netdir-PDOXUSRS.LCK"), "a/PDOXUSRS.LCK");
  t.CopyOf(Fixture("unc-netdir-PDOXUSRS.LCK"), "b/PDOXUSRS.LCK");
  t.CopyOf(Fixture("local-netdir-PDOXUSRS.LCK"), "c/PDOXUSRS.LCK");
  t.CopyOf(Fixture("PARADOX.LCK"), "a/PARADOX.LCK");
  // Has to run before the next scan, which deletes the four files.
  auto plain = RunScan(t, {t.root()});
  auto r = RunScan(t, {"--summary", "--delete", t.root()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Lines(r.out).size(), 4u) << "the rows are untouched";
  EXPECT_EQ(plain.err.find("network paths"), std::string::npos) << "only when asked, into a pipe";
  std::vector<std::string> said = Lines(r.err);
  ASSERT_GE(said.size(), 3u) << r.err;
  // The summary is the last thing written, so the three lines are counted from the end and
  // whatever the run said before them doesn't matter.
  std::vector<std::string> last(said.end() - 3, said.end());
  // The paths as the terminal view's rows show them.
  EXPECT_EQ(last, (std::vector<std::string>{
                      "dravell-scan: 4 lock files found, 4 deleted, 0 kept",
                      "dravell-scan: network paths recorded: \\\\SERVER\\CASH\\DATA\\ (2), C:\\ (1)",
                      "dravell-scan: C:\\ differs from \\\\SERVER\\CASH\\DATA\\, the most common: the likely "
                      "cause of \"Directory is controlled by other .NET file\""}));
  auto json = RunScan(t, {"--summary", "--json", t.root()});
  EXPECT_TRUE(json.out.empty()) << "all deleted: no rows, and no summary among them";
  EXPECT_NE(json.err.find("dravell-scan: 0 lock files found\n"), std::string::npos) << json.err;
  EXPECT_NE(json.err.find("dravell-scan: network paths recorded: none\n"), std::string::npos);
}

TEST(Json, EveryFileKeptSaysWhyThereAndOnStandardError) {
  TempTree t;
  std::string held = t.File("held/PARADOX.LCK", "x");
  std::string readOnly = t.File("ro/PARADOX.LCK", "x");
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  // The walk looks for fixed names, so the FIFO needs a lock file's name and hence a folder of its
  // own.
  std::string fifo = t.Dir("fifo") + "/PARADOX.LCK";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::string free = t.File("free/PARADOX.LCK", "x");
  Holder holder(held);
  auto r = RunScan(t, {"--json", "--delete", t.root()});
  EXPECT_EQ(r.status, 1);
  std::map<std::string, nlohmann::json> rows;
  for (auto& line : Lines(r.out)) {
    nlohmann::json j = nlohmann::json::parse(line);
    rows[j["path"]] = j;
  }
  // For each kept file, the word expected in its JSON row and the phrase expected on standard
  // error. For the held one that phrase names the holder instead of giving the general reason.
  struct Case {
    std::string path, reason, said;
  } cases[] = {{held, "in_use", holder.Named()},
               {readOnly, "write_protected", "write-protected"},
               {fifo, "not_regular_file", "not a regular file"}};
  for (const Case& c : cases) {
    EXPECT_EQ(rows[c.path]["outcome"], "refused") << c.path;
    EXPECT_EQ(rows[c.path]["reason"], c.reason) << c.path;
    EXPECT_NE(r.err.find("dravell-scan: kept " + c.path + ": " + c.said + "\n"), std::string::npos) << r.err;
  }
  // Who holds it: the one process that does, and for the others no one.
  nlohmann::json holders = rows[held]["holders"];
  ASSERT_EQ(holders.size(), 1u) << holders;
  EXPECT_EQ(holders[0]["pid"], holder.pid());
  EXPECT_EQ(holders[0]["user"], "root");
  // The holder is expected under the test program's own name. It is read from /proc because the
  // kernel cuts a process name at 15 characters, so the executable's file name might not match.
  std::string program = testing::ReadWhole("/proc/self/comm");
  program.pop_back();  // its newline
  EXPECT_EQ(holders[0]["program"], program);
  EXPECT_FALSE(holders[0].contains("client_user"));
  // A refusal that has nothing to do with use still carries "holders", as an empty array; a
  // deleted file's row has no "reason" at all.
  EXPECT_EQ(rows[readOnly]["holders"], nlohmann::json::array());
  EXPECT_EQ(rows[free]["outcome"], "deleted");
  EXPECT_FALSE(rows[free].contains("reason"));
  EXPECT_EQ(r.err.find("kept " + free), std::string::npos) << r.err;
}

// dravell-scan with its standard error, and its standard output when
// `stdoutToo`, on a terminal of its own `columns` wide; what it wrote there,
// byte for byte (the terminal adds no "\r" to a line's end).
std::string OnATerminal(const std::vector<std::string>& args, bool stdoutToo, unsigned short columns = 200,
                        std::vector<std::string> env = {"LANG=C.UTF-8"}) {
  int master, slave;
  struct winsize size = {24, columns, 0, 0};
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty");
  struct termios modes;
  tcgetattr(slave, &modes);
  // With output processing on, the terminal would turn each "\n" into "\r\n", and the bytes read
  // back would differ from those written.
  modes.c_oflag &= ~OPOST;
  tcsetattr(slave, TCSANOW, &modes);
  pid_t pid = fork();
  if (pid == 0) {
    close(master);
    int null = open("/dev/null", O_WRONLY);
    // Standard error goes to the terminal in either case; standard output goes there or is thrown
    // away.
    dup2(stdoutToo ? slave : null, 1);
    dup2(slave, 2);
    std::vector<char*> argv{const_cast<char*>(DRAVELL_SCAN_EXE)};
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The program gets exactly `env` and nothing inherited, so a COLUMNS or LANG set where the
    // tests run can't change the result.
    execve(DRAVELL_SCAN_EXE, argv.data(), envp.data());
    // Reached only when execve fails. _exit ends the child at once, without the exit handlers and
    // buffered output it shares with the test process.
    _exit(127);
  }
  // The parent must give up its copy of the slave side: as long as one is open, the read below
  // would wait for ever after the child ended.
  close(slave);
  std::string seen;
  char buf[4096];
  // On Linux, reading the master fails once the last slave is closed, so the loop ends on -1 as
  // well as on 0. Reading comes before waitpid, since a child with much to say would block on a
  // full terminal while the parent waited for it.
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) seen.append(buf, n);
  close(master);
  waitpid(pid, nullptr, 0);
  return seen;
}

// What stays on a terminal of its standard error once the progress line is
// gone: each drawing of it ("\r\033[K" and the line, up to the next
// "\r\033[K") and each erasing taken out.
std::string WithoutProgress(const std::string& seen) {
  // The lookahead leaves the next erasing in place for the following match. In "\r\033[K2
  // folders\r\033[KDone\n" the first alternative removes the drawing, the second removes the
  // erasing that remains, and "Done\n" stays.
  static const std::regex progress("\r\033\\[K[^\r\n]*(?=\r\033\\[K)|\r\033\\[K");
  return std::regex_replace(seen, progress, "");
}

// On standard error a path reads as the terminal view's rows show it,
// whether it goes to a terminal or not: only control characters and bytes
// that are not UTF-8 are made visible.
TEST(Messages, PathsReadAsTheTerminalViewShowsThemIntoAPipeAndOnATerminal) {
  TempTree t;
  t.CopyOf(Fixture("unc-netdir-PDOXUSRS.LCK"), "a/PDOXUSRS.LCK");
  t.CopyOf(Fixture("unc-netdir-PDOXUSRS.LCK"), "b/PDOXUSRS.LCK");
  std::string held = t.CopyOf(Fixture("local-netdir-PDOXUSRS.LCK"), "back\\slash/PDOXUSRS.LCK");
  // `folder` is the name on disk, `shown` how messages must write it. The last case is valid UTF-8
  // and has to come through unchanged.
  struct Case {
    std::string folder, shown;
  } cases[] = {{"tab\there", "tab\\x09here"},
               {"caf\xE9", "caf\\xE9"},
               {"esc\x1b[31m", "esc\\x1B[31m"},
               {"caf\xC3\xA9 \xE2\x80\xA6", "caf\xC3\xA9 \xE2\x80\xA6"}};
  Holder holder(held);
  // A multiset, because the test doesn't depend on the order in which the walk visits the folders.
  std::multiset<std::string> kept = {"dravell-scan: would keep " + held + ": " + holder.Named()};
  for (const Case& c : cases) {
    // Each odd folder gets a write-protected file, since a message with its path appears only for
    // a file that would be kept.
    ASSERT_EQ(chmod(t.File(c.folder + "/PARADOX.LCK", "x").c_str(), 0444), 0);
    kept.insert("dravell-scan: would keep " + t.root() + "/" + c.shown + "/PARADOX.LCK: write-protected");
  }
  // Seven files: three copied and one for each of the four folders. The copies in a and b are
  // deletable; the held copy and the four write-protected files make five kept.
  const std::vector<std::string> end = {
      "La recherche est terminée !",
      "dravell-scan: 7 lock files found, 2 deletable, 5 would be kept",
      "dravell-scan: network paths recorded: \\\\SERVER\\CASH\\DATA\\ (2), C:\\ (1)",
      "dravell-scan: C:\\ differs from \\\\SERVER\\CASH\\DATA\\, the most common: the likely cause of "
      "\"Directory is controlled by other .NET file\""};
  std::string piped = RunScan(t, {"--check", "--summary", t.root()}).err;
  // Both runs only check, so the second finds the same tree as the first and must say the same
  // once the progress line is taken out.
  std::string onTerminal = WithoutProgress(OnATerminal({"--check", "--summary", t.root()}, false));
  for (const std::string& err : {piped, onTerminal}) {
    std::vector<std::string> lines = Lines(err);
    ASSERT_EQ(lines.size(), kept.size() + end.size()) << err;
    EXPECT_EQ(std::multiset<std::string>(lines.begin(), lines.begin() + kept.size()), kept) << err;
    EXPECT_EQ(std::vector<std::string>(lines.end() - end.size(), lines.end()), end) << err;
    EXPECT_EQ(err.find('\033'), std::string::npos) << "nothing drives the terminal";
  }
}

// The terminal view's records, as the run gives them.
FoundFile Found(const std::string& path, const std::string& netPath, FoundFile::Outcome outcome,
                std::error_code why = {}) {
  FoundFile f;
  f.path = path;
  f.size = 46080;
  f.lastWrite = {2026, 12, 17, 14, 30, 52};
  f.examined = true;
  // An empty netPath means a file that records none, so these records can't stand for a
  // PDOXUSRS.LCK that failed to open.
  f.hasNetPath = !netPath.empty();
  f.netPath = netPath;
  f.outcome = outcome;
  f.keptBecause = why;
  return f;
}

const std::string kUnc = "\\\\SERVER\\CASH\\DATA\\";
const std::string kLongUnc = "\\\\FILESERVER01\\COMPTA\\PARADOX\\";
const std::string kLongPath =
    "/srv/samba/comptabilite/Archives/Exercice 2025 cloture/Sauvegardes du service/Base clients/PDOXUSRS.LCK";

// The blanks after a text in a column `column` wide, up to the next one.
std::string Blanks(const std::string& text, size_t column) {
  // Counts screen cells, not bytes: "Supprimé" is 9 bytes but 8 cells, so in a column of 66 it
  // gets 60 blanks, two of them the gap between columns. The text must not be wider than the
  // column, or the unsigned subtraction wraps round.
  return std::string(column - DisplayWidth(text) + 2, ' ');
}

std::string View(FileAction action, size_t width, const std::vector<FoundFile>& rows) {
  // Set here so that a test of the view doesn't depend on the language an earlier test left
  // active.
  UseLanguage("fr");
  // The width is passed in, so these layouts are tested without a terminal.
  std::unique_ptr<RowFormat> view = TerminalColumns(action, width);
  std::string text = view->Header();
  for (const FoundFile& f : rows) text += view->Line(f);
  return text;
}

TEST(TerminalView, AtEightyColumnsEachPathHasALineOfItsOwnUnderItsCells) {
  using O = FoundFile::Outcome;
  // Date and size take 31 cells with their gaps, the outcome 25 and a gap of 2, which leaves 22
  // for the network path: 80 in all. A text too long for its cell ends in "…". The long path is
  // 103 cells wide, so it loses its indent as well but is never cut.
  EXPECT_EQ(View(FileAction::Check, 80,
                 {Found("/srv/data/DATA/PDOXUSRS.LCK", kUnc, O::Deletable),
                  Found("/srv/data/held/PDOXUSRS.LCK", kLongUnc, O::WouldBeKept, FsErrc::InUse),
                  Found(kLongPath, "", O::WouldBeKept, FsErrc::WriteProtected)}),
            "Date                   Taille  Supprimé                   Chemin du fichier Net\n"
            "  Nom du fichier\n"
            "12/17/26 14:30:52       46080  Supprimable                \\\\SERVER\\CASH\\DATA\\\n"
            "  /srv/data/DATA/PDOXUSRS.LCK\n"
            "12/17/26 14:30:52       46080  utilisé par un autre pro…  \\\\FILESERVER01\\COMPTA…\n"
            "  /srv/data/held/PDOXUSRS.LCK\n"
            "12/17/26 14:30:52       46080  protégé en écriture        N/A\n" +
                kLongPath + "\n");
  // Deleting, the outcome's words are whole: the network path gives way.
  EXPECT_EQ(View(FileAction::Delete, 80, {Found("/srv/data/DATA/PDOXUSRS.LCK", kUnc, O::Kept, FsErrc::InUse)}),
            "Date                   Taille  Supprimé                            Chemin du fi…\n"
            "  Nom du fichier\n"
            "12/17/26 14:30:52       46080  Impossible de supprimer le fichier  \\\\SERVER\\CAS…\n"
            "  /srv/data/DATA/PDOXUSRS.LCK\n");
}

TEST(TerminalView, AtTwoHundredColumnsOneLineARowUnlessItsPathIsTooLong) {
  using O = FoundFile::Outcome;
  // The outcome column as wide as the longest reason (66), the network
  // path's with half the room a row needs beyond one line (35).
  EXPECT_EQ(View(FileAction::Check, 200,
                 {Found("/srv/data/held/PDOXUSRS.LCK", kLongUnc, O::WouldBeKept, FsErrc::InUse),
                  Found(kLongPath, kUnc, O::Deletable)}),
            "Date                   Taille  Supprimé" + Blanks("Supprimé", 66) + "Chemin du fichier Net" +
                Blanks("Chemin du fichier Net", 35) + "Nom du fichier\n" +
                "12/17/26 14:30:52       46080  utilisé par un autre processus" +
                Blanks("utilisé par un autre processus", 66) + kLongUnc + Blanks(kLongUnc, 35) +
                "/srv/data/held/PDOXUSRS.LCK\n" +
                "12/17/26 14:30:52       46080  Supprimable" + Blanks("Supprimable", 66) + kUnc + "\n" +
                "  " + kLongPath + "\n");
  // Only listing, the outcome column is as wide as its header.
  EXPECT_EQ(View(FileAction::List, 200, {Found("/srv/data/DATA/PDOXUSRS.LCK", kUnc, O::Listed)}),
            "Date                   Taille  Supprimé  Chemin du fichier Net" + Blanks("Chemin du fichier Net", 40) +
                "Nom du fichier\n"
                "12/17/26 14:30:52       46080  Non       " + kUnc + Blanks(kUnc, 40) +
                "/srv/data/DATA/PDOXUSRS.LCK\n");
}

TEST(TerminalView, NoLineIsWiderThanTheTerminalButAPathAloneAndNoPathIsCut) {
  using O = FoundFile::Outcome;
  struct Mode {
    FileAction action;
    std::vector<FoundFile> rows;
    // The reason for CannotCheck is missing from the last mode's words because a reason may be cut
    // in a narrow view.
    std::vector<std::string> whole;  // the outcome's own words, never cut
  } modes[] = {
      {FileAction::List, {Found(kLongPath, kLongUnc, O::Listed)}, {"Non"}},
      {FileAction::Delete,
       {Found(kLongPath, kLongUnc, O::Kept, FsErrc::InUse), Found("/a/PARADOX.LCK", "", O::Deleted)},
       {"Impossible de supprimer le fichier", "Oui"}},
      {FileAction::Check,
       {Found(kLongPath, kUnc, O::WouldBeKept, FsErrc::CannotCheck), Found("/a/PARADOX.LCK", "", O::Deletable)},
       {"Supprimable"}},
  };
  for (const Mode& m : modes) {
    // Trying each width crosses the points where the layout changes, where a column off by one
    // cell would show.
    for (size_t width = 70; width <= 240; ++width) {
      std::string view = View(m.action, width, m.rows);
      SCOPED_TRACE(::testing::Message() << int(m.action) << " at " << width << ":\n" << view);
      for (const std::string& line : Lines(view))
        EXPECT_TRUE(DisplayWidth(line) <= width || line == kLongPath) << line;
      // The "\n" after the path makes sure that it ends its line and was not cut.
      for (const FoundFile& f : m.rows) EXPECT_NE(view.find(f.path + "\n"), std::string::npos) << f.path;
      for (const std::string& word : m.whole) EXPECT_NE(view.find(word), std::string::npos) << word;
    }
  }
}

// A tmux server of the test's own (its own socket, no configuration but
// this) with one pane `columns` wide, in which dravell-scan runs in
// `folder`; what the pane shows once it has ended, each line the terminal
// wrapped joined again.
std::vector<std::string> InTmux(unsigned columns, const std::string& folder, const std::string& args) {
  // Holds the server's socket and configuration, so it has to outlive the commands below.
  TempTree own;
  // remain-on-exit keeps the pane after the program ends, or there would be nothing left to
  // capture.
  std::string conf = own.File("tmux.conf", "set -g remain-on-exit on\nset -g status off\n");
  // TMUX is removed from the environment so that the test also works when it is itself started
  // inside tmux.
  std::string tmux = "env -u TMUX tmux -u -S '" + own.Path("socket") + "' -f '" + conf + "' ";
  auto run = [](const std::string& command) {
    std::string out;
    std::FILE* p = popen(command.c_str(), "r");
    char buf[4096];
    for (size_t n; p && (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    // pclose waits for the command and gives its status. A failure is noted without stopping, so
    // the caller still reaches kill-server.
    if (!p || pclose(p) != 0) ADD_FAILURE() << "failed: " << command;
    return out;
  };
  run(tmux + "new-session -d -x " + std::to_string(columns) + " -y 60 -c '" + folder + "' 'env LANG=C.UTF-8 TZ=UTC " +
      DRAVELL_SCAN_EXE + " " + args + "'");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // new-session -d returns while the program is still running, so the pane is polled until tmux
  // reports it dead. After a minute the test fails instead of hanging.
  while (run(tmux + "display-message -p -t 0 '#{pane_dead}'") != "1\n") {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "dravell-scan did not end in the pane";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // -S - starts from the beginning of the history, and -J joins wrapped lines, so a row too wide
  // for the pane shows up as a line wider than `columns`.
  std::vector<std::string> lines = Lines(run(tmux + "capture-pane -p -J -S - -t 0"));
  // The server runs apart from this process and would outlast the test if it were not stopped.
  run(tmux + "kill-server");
  while (!lines.empty() && (lines.back().empty() || lines.back().rfind("Pane is dead", 0) == 0)) lines.pop_back();
  return lines;
}

// What a person sees running --check --summary in tmux, on a tree with two
// network paths and a held file: at 80 columns each path on a line of its
// own, at 200 one line a row; no row wrapped by the terminal.
TEST(TerminalView, InTmuxAtEightyAndTwoHundredColumns) {
  TempTree t;
  t.CopyOf(Fixture("unc-netdir-PDOXUSRS.LCK"), "DATA/PDOXUSRS.LCK");
  t.CopyOf(Fixture("unc-netdir-PDOXUSRS.LCK"), "ARCHIVE/PDOXUSRS.LCK");
  t.CopyOf(Fixture("PARADOX.LCK"), "DATA/PARADOX.LCK");
  std::string held = t.CopyOf(Fixture("local-netdir-PDOXUSRS.LCK"), "other/PDOXUSRS.LCK");
  // A fixed time, which InTmux shows in UTC, so that the date cells can be compared as exact text.
  for (const char* f : {"DATA/PDOXUSRS.LCK", "ARCHIVE/PDOXUSRS.LCK", "DATA/PARADOX.LCK", "other/PDOXUSRS.LCK"})
    t.SetLastWrite(f, 1797517852);  // 2026-12-17 14:30:52 UTC
  Holder holder(held);
  const std::string date = "12/17/26 14:30:52  ";
  // The scan is started on "." inside the tree, so its paths begin with "./" instead of the
  // temporary folder's name.
  const std::string kept = "dravell-scan: would keep ./other/PDOXUSRS.LCK: " + holder.Named();
  const std::vector<std::string> end = {
      "La recherche est terminée !", "dravell-scan: 4 lock files found, 3 deletable, 1 would be kept",
      "dravell-scan: network paths recorded: " + kUnc + " (2), C:\\ (1)",
      "dravell-scan: C:\\ differs from " + kUnc +
          ", the most common: the likely cause of \"Directory is controlled by other .NET file\""};
  struct Case {
    unsigned columns;
    std::vector<std::string> header;
    std::multiset<std::string> rows;  // each row's lines, and why it is kept
  } cases[] = {
      {80,
       {"Date                   Taille  Supprimé                   Chemin du fichier Net", "  Nom du fichier"},
       {date + "     46080  Supprimable                " + kUnc + "\n  ./DATA/PDOXUSRS.LCK",
        date + "     46080  Supprimable                " + kUnc + "\n  ./ARCHIVE/PDOXUSRS.LCK",
        date + "       110  Supprimable                N/A\n  ./DATA/PARADOX.LCK",
        date + "     12288  utilisé par un autre pro…  C:\\\n  ./other/PDOXUSRS.LCK\n" + kept}},
      {200,
       {"Date                   Taille  Supprimé" + Blanks("Supprimé", 66) + "Chemin du fichier Net" +
        Blanks("Chemin du fichier Net", 35) + "Nom du fichier"},
       {date + "     46080  Supprimable" + Blanks("Supprimable", 66) + kUnc + Blanks(kUnc, 35) + "./DATA/PDOXUSRS.LCK",
        date + "     46080  Supprimable" + Blanks("Supprimable", 66) + kUnc + Blanks(kUnc, 35) +
            "./ARCHIVE/PDOXUSRS.LCK",
        date + "       110  Supprimable" + Blanks("Supprimable", 66) + "N/A" + Blanks("N/A", 35) + "./DATA/PARADOX.LCK",
        date + "     12288  utilisé par un autre processus" + Blanks("utilisé par un autre processus", 66) + "C:\\" +
            Blanks("C:\\", 35) + "./other/PDOXUSRS.LCK\n" + kept}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> screen = InTmux(c.columns, t.root(), "--check --summary .");
    SCOPED_TRACE(::testing::Message() << c.columns << " columns:\n" << ::testing::PrintToString(screen));
    // The header has as many lines as a row: two at 80 columns, one at 200.
    size_t rowLines = c.header.size();  // as many as the header's
    // The added 1 is the message for the held file. That makes 2 + 4 * 2 + 1 + 4 = 15 lines at 80
    // columns and 1 + 4 + 1 + 4 = 10 at 200.
    ASSERT_EQ(screen.size(), c.header.size() + c.rows.size() * rowLines + 1 + end.size());
    EXPECT_EQ(std::vector<std::string>(screen.begin(), screen.begin() + c.header.size()), c.header);
    std::multiset<std::string> rows;
    for (size_t i = c.header.size(); i + end.size() < screen.size();) {
      std::string row;
      for (size_t k = 0; k < rowLines; ++k, ++i) {
        EXPECT_LE(DisplayWidth(screen[i]), c.columns) << screen[i];
        row += (k ? "\n" : "") + screen[i];
      }
      // Both streams share the pane, so the message stands right under the row it explains and is
      // compared with it. The index is in range even after the last row, because the closing lines
      // still follow.
      if (screen[i].rfind("dravell-scan: would keep ", 0) == 0) row += "\n" + screen[i++];
      rows.insert(row);
    }
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(std::vector<std::string>(screen.end() - end.size(), screen.end()), end);
  }
}

TEST(Terminal, RowsAreAlignedColumnsUnderAHeader) {
  TempTree t;
  std::string lck = t.CopyOf(Fixture("unc-netdir-PDOXUSRS.LCK"), "srv/PDOXUSRS.LCK");
  std::string odd = t.File("a\x1b[31mb/PARADOX.LCK", "x");
  std::string seen = OnATerminal({t.root()}, true);
  // Each line as the terminal shows it: the progress line, which a slow
  // run draws, is erased in place before a row is written.
  std::vector<std::string> lines;
  for (auto& l : Lines(seen)) {
    // The last erasing counts, as a line may have been drawn over several times; 4 is the length
    // of "\r\033[K". What stands after it, up to a further "\r", is what a person sees.
    size_t erased = l.rfind("\r\033[K");
    std::string shown = erased == std::string::npos ? l : l.substr(erased + 4);
    lines.push_back(shown.substr(0, shown.find('\r')));
  }
  ASSERT_GE(lines.size(), 4u) << seen;
  EXPECT_EQ(lines[0].find("Date"), 0u) << lines[0];
  // Where the path column starts, in cells: a byte offset in the header would be too large because
  // of the "é" in "Supprimé".
  size_t nameColumn = DisplayWidth(lines[0].substr(0, lines[0].find("Nom du fichier")));
  ASSERT_NE(lines[0].find("Chemin du fichier Net"), std::string::npos);
  std::map<std::string, std::string> rows;
  for (size_t i = 1; i < 3; ++i) {
    size_t at = 0;
    // Steps over nameColumn characters, not bytes: bytes of the form 10xxxxxx continue a UTF-8
    // character and are passed together with its first byte. It counts one cell a character, which
    // holds for the texts in these rows.
    for (size_t cols = 0; cols < nameColumn; ++cols)
      do ++at; while (at < lines[i].size() && (static_cast<unsigned char>(lines[i][at]) & 0xC0) == 0x80);
    rows[lines[i].substr(at)] = lines[i];
  }
  // The path as it is, and its net path too: no doubled "\" for people.
  ASSERT_TRUE(rows.count(lck)) << seen;
  // The blanks around the path show that the cell holds exactly this text.
  EXPECT_NE(rows[lck].find("  \\\\SERVER\\CASH\\DATA\\  "), std::string::npos) << rows[lck];
  EXPECT_NE(rows[lck].find("  46080  "), std::string::npos);
  // A control character in a name is shown, never sent to the terminal.
  EXPECT_TRUE(rows.count(t.root() + "/a\\x1B[31mb/PARADOX.LCK")) << seen;
  EXPECT_EQ(seen.find('\x1b' + std::string("[31m")), std::string::npos);
}

// The terminal's own width first; where it tells none, COLUMNS; else 80.
TEST(Terminal, TheViewTakesItsWidthFromTheTerminalThenFromColumns) {
  TempTree t;
  t.File("PARADOX.LCK", "x");
  struct Case {
    unsigned short told;  // 0: the terminal tells no width
    const char* columns;
    // The second case shows that the terminal's 100 wins over a larger COLUMNS. In the last one
    // COLUMNS is no number and the default of 80 applies.
    bool oneLine;  // listing wants 115 columns to give a path its line
  } cases[] = {{200, "COLUMNS=80", true}, {100, "COLUMNS=200", false}, {0, "COLUMNS=130", true},
               {0, "COLUMNS=100", false}, {0, "COLUMNS=wide", false}};
  for (const Case& c : cases) {
    std::string seen = OnATerminal({t.root()}, true, c.told, {"LANG=C.UTF-8", c.columns});
    size_t header = seen.find("Date");
    ASSERT_NE(header, std::string::npos) << seen;
    // Only the header's first line is looked at: in the narrow layout "Nom du fichier" stands on
    // the second, so finding it here means one line a row.
    std::string first = seen.substr(header, seen.find('\n', header) - header);
    EXPECT_EQ(first.find("Nom du fichier") != std::string::npos, c.oneLine) << c.told << " " << c.columns << ": " << first;
  }
}

TEST(Terminal, IntoAPipeTheRowsStayTabSeparated) {
  TempTree t;
  std::string lck = t.CopyOf(Fixture("unc-netdir-PDOXUSRS.LCK"), "PDOXUSRS.LCK");
  auto r = RunScan(t, {t.root()});
  ASSERT_EQ(Lines(r.out).size(), 1u);
  EXPECT_EQ(r.out.substr(0, lck.size() + 1), lck + "\t");
  // For programs each backslash is doubled: \\SERVER is written as \\\\SERVER, and the C++ literal
  // doubles that once more. The terminal view shows the path as it is.
  EXPECT_NE(r.out.find("\t46080\t\\\\\\\\SERVER\\\\CASH\\\\DATA\\\\\tNon\n"), std::string::npos) << r.out;
}

// On a clock of the test's own: a quarter of a second between redraws.
TEST(Progress, OneLineRedrawnInPlaceAndErased) {
  std::FILE* f = std::tmpfile();
  ProgressLine::Clock::time_point now{};
  auto at = [&](std::chrono::milliseconds since) { now = ProgressLine::Clock::time_point{} + since; };
  // Reads `now` through the lambda at each call, so at() moves the line's clock without any
  // waiting.
  ProgressLine progress(f, [&] { return now; });
  // Reads everything written since the start, so each expectation covers the whole output and not
  // just the latest redraw.
  auto written = [&] {
    std::fflush(f);
    std::rewind(f);
    std::string seen;
    for (int c; (c = std::fgetc(f)) != EOF;) seen.push_back(static_cast<char>(c));
    // C also requires a repositioning between reading from a stream and writing to it again.
    std::fseek(f, 0, SEEK_END);  // the next line is written after it
    return seen;
  };
  progress.FolderEntered("/srv/data");
  progress.FolderEntered("/srv/data/sub");
  progress.Found();
  at(std::chrono::milliseconds(249));
  progress.Tick();  // too soon after the start: nothing yet
  EXPECT_EQ(written(), "");
  at(std::chrono::milliseconds(250));
  progress.Tick();
  const std::string first = "\r\033[K2 folders, 1 found, 0:00  /srv/data/sub";
  EXPECT_EQ(written(), first);
  progress.FolderEntered("/srv/data/other");
  // 249 ms after the redraw at 250: one short of the quarter second, so the new folder is not
  // shown yet.
  at(std::chrono::milliseconds(499));
  progress.Tick();  // too soon after the last redraw
  EXPECT_EQ(written(), first);
  // 65.5 seconds are shown as 1:05; the half second is dropped, not rounded up.
  at(std::chrono::milliseconds(65500));
  progress.Tick();
  // Adds one last erasing and no text, which is the "\r\033[K" at the end of the expected output.
  progress.Clear();
  std::string seen = written();
  std::fclose(f);
  EXPECT_EQ(seen, first + "\r\033[K3 folders, 1 found, 1:05  /srv/data/other\r\033[K");
}

// Every member of --json's objects, as a real run writes them (and the two
// only a Samba server's client has), is named in --help; no line of it is
// wider than 80 columns.
TEST(Console, VersionAndHelp) {
  TempTree t;
  EXPECT_EQ(RunScan(t, {"--version"}).out, std::string("dravell-scan ") + DRAVELL_VERSION + "\n");
  std::string help = RunScan(t, {"--help"}).out;
  for (const std::string& line : Lines(help)) EXPECT_LE(DisplayWidth(line), 80u) << line;
  std::string held = t.File("held/PARADOX.LCK", "x");
  // The byte E9 brings "path_bytes" into the output, and the held file brings "holders", "pid" and
  // "reason".
  t.File("caf\xE9/PARADOX.LCK", "x");
  Holder holder(held);
  std::set<std::string> members = {"client_user", "client_machine"};
  // A std::function because the lambda calls itself: it goes down through arrays and objects, so
  // the members of each holder are collected too.
  std::function<void(const nlohmann::json&)> collect = [&](const nlohmann::json& j) {
    if (j.is_array())
      for (const auto& item : j) collect(item);
    if (!j.is_object()) return;
    for (const auto& [name, value] : j.items()) {
      members.insert(name);
      collect(value);
    }
  };
  for (const std::string& line : Lines(RunScan(t, {"--json", "--check", t.root()}).out))
    collect(nlohmann::json::parse(line));
  // Makes sure that the run really produced the members that appear only in some rows; otherwise
  // the loop below would pass without testing them.
  for (const char* seen : {"path_bytes", "holders", "pid", "reason"}) EXPECT_EQ(members.count(seen), 1u) << seen;
  // An underscore counts as part of a word in the pattern, so "path" must be named on its own:
  // "net_path" or "path_bytes" in the help doesn't stand for it.
  for (const std::string& member : members)
    EXPECT_TRUE(std::regex_search(help, std::regex("\\b" + member + "\\b"))) << member;
  for (const char* word : {"--delete", "--check", "--summary", "--json", "--read-ahead=N", "--version", "--help",
                           "Exit status: 0", "1 done", "2 an error"})
    EXPECT_NE(help.find(word), std::string::npos) << word;
}

}  // namespace
}  // namespace dravell
