/*
 * Checks the folder walk against small trees built on disk for each test. Most tests let a
 * recorder turn the walk's callbacks into a list of strings and compare that list whole, so the
 * order of events is checked along with their content. Where the order of sibling folders depends
 * on the file system, a test reads that order itself, sorts the result or checks only the kind of
 * event. Others hang their own callbacks on the walk to throw, to read file details or to start a
 * second walk.
 */
#include "scan/Scrute.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "TempTree.h"

namespace dravell {
namespace {

using testing::TempTree;
using Events = std::vector<std::string>;

// The names of a folder in the order the file system gives them.
std::vector<std::string> ReaddirOrder(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  return names;
}

// A walk that writes down each event it raises.
struct Recorder {
  TScruteDossier walk;
  // "F " plus path for a file, "D " plus path for a folder, and "start" and "end" around the walk.
  Events events;
  int pumps = 0;

  // The callbacks capture this, so a recorder has to stay where it was built: a copy's callbacks
  // would still write to the first object.
  explicit Recorder(const std::string& dossier, const std::string& filtre = "*.*") {
    walk.Dossier = dossier;
    walk.Filtre = filtre;
    walk.OnFichier = [this](TScruteDossier&, const std::string& n) { events.push_back("F " + n); };
    walk.OnDossier = [this](TScruteDossier&, const std::string& n) { events.push_back("D " + n); };
    walk.OnExecute = [this](TScruteDossier&) { events.push_back("start"); };
    walk.OnFinExecute = [this](TScruteDossier&) { events.push_back("end"); };
    walk.PumpMessages = [this] { ++pumps; };
  }
  // Events are not cleared first, so a second run would append to those of the first.
  Events Run() {
    walk.Execute();
    return events;
  }
};

TEST(Scrute, DefaultsAreThoseOfTheDesignTime) {
  TScruteDossier walk;
  EXPECT_EQ(walk.Dossier, "/");
  EXPECT_EQ(walk.Filtre, "*.*");
  EXPECT_TRUE(walk.SousDossier);
  EXPECT_EQ(walk.MaxPenetration, 10000);
  EXPECT_FALSE(walk.OnFichier || walk.OnDossier || walk.OnExecute || walk.OnFinExecute);
}

TEST(Scrute, ReportsFilesPatternByPatternThenEachSubtreeInFileSystemOrder) {
  TempTree t;
  t.File("PARADOX.LCK");
  t.File("pdoxusrs.net");
  t.File("other.txt");
  for (const char* sub : {"b", "a", "c"}) {
    t.File(std::string(sub) + "/pdoxusrs.net");
    t.File(std::string(sub) + "/paradox.lck");
    t.File(std::string(sub) + "/deep/PDOXUSRS.NET");
  }
  // The patterns are in lower case while some names are not, so this also covers matching without
  // regard to case. pdoxusrs.net is listed first and is therefore expected first in each folder,
  // wherever the directory itself has it.
  Recorder r(t.root(), "pdoxusrs.net;paradox.lck");
  Events expected = {"start", "F " + t.Path("pdoxusrs.net"), "F " + t.Path("PARADOX.LCK")};
  for (const std::string& sub : ReaddirOrder(t.root())) {
    // Leaves only the folders a, b and c, in directory order; a folder's own files come before its
    // subfolder deep.
    if (sub == "PARADOX.LCK" || sub == "pdoxusrs.net" || sub == "other.txt") continue;
    std::string dir = t.Path(sub);
    expected.insert(expected.end(), {"D " + dir, "F " + dir + "/pdoxusrs.net",
                                     "F " + dir + "/paradox.lck", "D " + dir + "/deep",
                                     "F " + dir + "/deep/PDOXUSRS.NET"});
  }
  expected.push_back("end");
  EXPECT_EQ(r.Run(), expected);
}

TEST(Scrute, PumpsOncePerMatchedEntryAndOncePerSubfolder) {
  TempTree t;
  t.File("paradox.lck");
  t.File("ignored.txt");
  t.Dir("paradox.lck.d");
  t.Dir("x/y");
  // The folder paradox.lck.d counts twice, once as a match of *.d and once as a subfolder.
  Recorder r(t.root(), "paradox.lck;*.d");
  r.Run();
  // paradox.lck and the folder paradox.lck.d match; x, paradox.lck.d and
  // x/y are subfolders.
  EXPECT_EQ(r.pumps, 2 + 3);
}

TEST(Scrute, AFileMatchingTwoPatternsIsReportedTwice) {
  TempTree t;
  t.File("paradox.lck");
  Recorder r(t.root(), "*.lck;paradox.*");
  // Each pattern makes its own pass over the folder, and the passes are not merged.
  EXPECT_EQ(r.Run(), (Events{"start", "F " + t.Path("paradox.lck"), "F " + t.Path("paradox.lck"), "end"}));
}

TEST(Scrute, PatternListEdgeCases) {
  TempTree t;
  t.File("a");
  t.File("b");
  t.Dir("sub");
  // Empty pieces of the list match nothing, and blanks are not trimmed: " a" asks for a name that
  // begins with a space. The folder sub is reported whatever the filter.
  struct Case {
    const char* filtre;
    Events files;
  } cases[] = {
      {"", {}},
      {"a;", {"F " + t.Path("a")}},
      {"a;;b", {"F " + t.Path("a"), "F " + t.Path("b")}},
      {";", {}},
      {" a", {}},
  };
  for (const Case& c : cases) {
    Recorder r(t.root(), c.filtre);
    Events expected = {"start"};
    expected.insert(expected.end(), c.files.begin(), c.files.end());
    expected.insert(expected.end(), {"D " + t.Path("sub"), "end"});
    EXPECT_EQ(r.Run(), expected) << "Filtre '" << c.filtre << "'";
  }
}

TEST(Scrute, DepthLimitAndRecursionSwitch) {
  TempTree t;
  t.File("f");
  t.File("one/f");
  t.File("one/two/f");
  t.File("one/two/three/f");
  auto files = [](const Events& ev) {
    Events out;
    for (const auto& e : ev)
      if (e[0] == 'F') out.push_back(e);
    return out;
  };
  // A folder at the limit is still announced but not entered. With max 0 only the root's f is
  // found, yet "one" is reported; with max 1, f and one/f are found and "one" and "one/two"
  // reported. Negative values set no limit, and with sub off the result is that of max 0.
  struct Case {
    int max;
    bool sub;
    size_t files;
    size_t folders;
  } cases[] = {{0, true, 1, 1}, {1, true, 2, 2}, {2, true, 3, 3},
               {-1, true, 4, 3}, {-5, true, 4, 3}, {10000, false, 1, 1}};
  for (const Case& c : cases) {
    Recorder r(t.root(), "f");
    r.walk.MaxPenetration = c.max;
    r.walk.SousDossier = c.sub;
    Events ev = r.Run();
    EXPECT_EQ(files(ev).size(), c.files) << "MaxPenetration " << c.max << " SousDossier " << c.sub;
    // The 2 stands for "start" and "end". For max 1 there are 6 events: 6 - 2 - 2 files leaves 2
    // folders.
    EXPECT_EQ(ev.size() - 2 - files(ev).size(), c.folders) << "MaxPenetration " << c.max;
  }
}

TEST(Scrute, AFolderWithALockFileNameIsWalkedButNotReported) {
  TempTree t;
  t.File("paradox.lck/PDOXUSRS.NET");
  Recorder r(t.root(), "paradox.lck;pdoxusrs.net");
  EXPECT_EQ(r.Run(), (Events{"start", "D " + t.Path("paradox.lck"),
                             "F " + t.Path("paradox.lck/PDOXUSRS.NET"), "end"}));
}

TEST(Scrute, HiddenFilesAndFoldersAreIncluded) {
  TempTree t;
  t.File(".hidden/.paradox.lck");
  t.File(".hidden/paradox.lck");
  Recorder r(t.root(), "paradox.lck;.paradox.lck");
  EXPECT_EQ(r.Run(), (Events{"start", "D " + t.Path(".hidden"), "F " + t.Path(".hidden/paradox.lck"),
                             "F " + t.Path(".hidden/.paradox.lck"), "end"}));
}

TEST(Scrute, TrailingSeparatorIsRemovedOnce) {
  TempTree t;
  t.File("paradox.lck");
  Recorder one(t.root() + "/", "paradox.lck");
  EXPECT_EQ(one.Run(), (Events{"start", "F " + t.Path("paradox.lck"), "end"}));
  // One of the two separators goes and the other stays, so joining the name gives "//" again.
  Recorder two(t.root() + "//", "paradox.lck");
  EXPECT_EQ(two.Run(), (Events{"start", "F " + t.root() + "//paradox.lck", "end"}));
}

TEST(Scrute, RootFolderGivesPathsWithOneSeparator) {
  // "/" and "" both walk the root; nothing deeper is needed to see the paths.
  for (const char* dossier : {"/", ""}) {
    Recorder r(dossier, "tmp");
    r.walk.SousDossier = false;
    // Folders directly under the start are reported even with recursion off, so without this the
    // root's folders would fill the list.
    r.walk.OnDossier = nullptr;
    EXPECT_EQ(r.Run(), (Events{"start", "end"}));  // /tmp is a folder, not a file
    // An empty filter matches no file, which leaves the folder events to show that the path is
    // "/tmp" and not "//tmp".
    Recorder d(dossier, "");
    d.walk.SousDossier = false;
    Events ev = d.Run();
    EXPECT_NE(std::find(ev.begin(), ev.end(), "D /tmp"), ev.end()) << "Dossier '" << dossier << "'";
  }
}

TEST(Scrute, MissingOrNonFolderStartYieldsNothing) {
  TempTree t;
  t.File("plain");
  for (const std::string& start : {t.Path("absent"), t.Path("plain")}) {
    Recorder r(start);
    // A start that cannot be walked raises no error; both outer events still come.
    EXPECT_EQ(r.Run(), (Events{"start", "end"}));
  }
}

TEST(Scrute, WithoutOnFichierTheWalkStillRunsAndPumps) {
  TempTree t;
  t.File("paradox.lck");
  t.File("d/paradox.lck");
  Recorder r(t.root(), "paradox.lck");
  r.walk.OnFichier = nullptr;
  EXPECT_EQ(r.Run(), (Events{"start", "D " + t.Path("d"), "end"}));
  // Two matched files and the subfolder d: pumping does not depend on a handler being set.
  EXPECT_EQ(r.pumps, 3);
}

TEST(Scrute, LinkedFoldersAreNeverEnteredButTheStartMayBeALink) {
  TempTree t;
  t.File("real/paradox.lck");
  t.Link(t.Path("real"), "real/loop");       // a cycle
  t.Link(t.Path("real"), "start");           // the start itself
  t.Link(t.Path("nowhere"), "real/dangling");
  Recorder r(t.Path("start"), "paradox.lck;loop;dangling");
  // Paths keep the name of the link the walk began from. The link loop leads to a folder, so it is
  // announced as one but not entered, though its name matches a pattern; dangling has no target
  // and is reported as a file.
  EXPECT_EQ(r.Run(), (Events{"start", "F " + t.Path("start/paradox.lck"),
                             "F " + t.Path("start/dangling"), "D " + t.Path("start/loop"), "end"}));
}

TEST(Scrute, NamesThatAreNotUtf8KeepTheirBytes) {
  TempTree t;
  // A lone E9 byte is not valid UTF-8. A hex escape takes in every hex digit that follows, so the
  // character after it must not be one.
  t.File("caf\xE9/PARADOX.LCK");
  Recorder r(t.root(), "paradox.lck");
  EXPECT_EQ(r.Run(), (Events{"start", "D " + t.Path("caf\xE9"), "F " + t.Path("caf\xE9/PARADOX.LCK"), "end"}));
}

TEST(Scrute, AnErrorFromOnFichierEndsTheWalkWithoutOnFinExecute) {
  TempTree t;
  t.File("a/paradox.lck");
  t.File("b/paradox.lck");
  Recorder r(t.root(), "paradox.lck");
  r.walk.OnFichier = [&](TScruteDossier&, const std::string& n) {
    r.events.push_back("F " + n);
    throw std::runtime_error("stop");
  };
  EXPECT_THROW(r.walk.Execute(), std::runtime_error);
  // The handler records the file before it throws, so it is the third event, and a count of 3
  // shows that no "end" followed. Whether a or b came first is up to the file system, hence only
  // the prefixes are compared.
  ASSERT_EQ(r.events.size(), 3u);
  EXPECT_EQ(r.events[0], "start");
  EXPECT_EQ(r.events[1].substr(0, 2), "D ");
  EXPECT_EQ(r.events[2].substr(0, 2), "F ");
}

TEST(Scrute, RecordHoldsSizeAndTwoSecondTimeOfEachReportedFile) {
  TempTree t;
  t.File("a/paradox.lck", std::string(1234, 'x'));
  t.File("b/paradox.lck", "");
  t.SetLastWrite("a/paradox.lck", 1000000001);  // 2001-09-09 01:46:41 UTC, odd second
  t.SetLastWrite("b/paradox.lck", 1600000000);
  TScruteDossier walk;
  walk.Dossier = t.root();
  walk.Filtre = "paradox.lck";
  std::map<std::string, std::pair<int32_t, DateTime>> seen;
  walk.OnFichier = [&](TScruteDossier& s, const std::string& n) {
    // Size and date belong to the file being reported, so they are read inside the callback.
    seen[n] = {s.TailleFichier(), s.DateFichier()};
  };
  walk.Execute();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[t.Path("a/paradox.lck")].first, 1234);
  EXPECT_EQ(seen[t.Path("b/paradox.lck")].first, 0);
  // The expected time is worked out in the local zone, with the seconds rounded down to even: 41 /
  // 2 * 2 gives 40.
  std::time_t when = 1000000001;
  std::tm local;
  localtime_r(&when, &local);
  EXPECT_EQ(seen[t.Path("a/paradox.lck")].second,
            (DateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                      local.tm_min, local.tm_sec / 2 * 2}));
}

TEST(Scrute, ANestedWalkKeepsTheOuterWalksStateIntact) {
  TempTree t;
  t.File("outer/a/paradox.lck");
  t.File("outer/b/paradox.lck");
  t.File("inner/paradox.lck");
  TScruteDossier walk;
  walk.Filtre = "paradox.lck";
  walk.Dossier = t.Path("outer");
  Events files;
  bool nested = false;
  walk.OnFichier = [&](TScruteDossier&, const std::string& n) { files.push_back(n); };
  walk.PumpMessages = [&] {
    // The inner walk pumps through this same callback, so without the flag it would start itself
    // again and again.
    if (nested) return;
    nested = true;  // as a second press of the start button would
    // The folder is not set back afterwards; the outer walk must go on under the path it started
    // with.
    walk.Dossier = t.Path("inner");
    walk.Execute();
  };
  walk.Execute();
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0], t.Path("inner/paradox.lck"));  // pumped before the first report
  // The order of a and b is not fixed. Sorting comes after the check of the first entry, whose
  // place it would lose.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (Events{t.Path("inner/paradox.lck"), t.Path("outer/a/paradox.lck"),
                           t.Path("outer/b/paradox.lck")}));
}

TEST(Scrute, AVeryDeepTreeIsWalkedToTheBottom) {
  TempTree t;
  std::string rel = "d";
  // Gives 300 nested folders, well below the default depth limit of 10000, so the limit does not
  // cut the walk short.
  for (int i = 1; i < 300; ++i) rel += "/d";  // deeper than the handles kept open
  t.File(rel + "/paradox.lck");
  Recorder r(t.root(), "paradox.lck");
  // Keeps 300 folder events out of the comparison.
  r.walk.OnDossier = nullptr;
  EXPECT_EQ(r.Run(), (Events{"start", "F " + t.Path(rel + "/paradox.lck"), "end"}));
}

}  // namespace
}  // namespace dravell
