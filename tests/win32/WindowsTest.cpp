// The Windows file layer on real temporary trees, with a second process
// (this same program, started again) holding files open.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <map>

#include "platform/ForwardingFileSystem.h"
#include "platform/Regional.h"
#include "tests/WalkReport.h"
#include "tests/win32/WinTree.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32FileSystem.h"
#include "platform/win32/Win32Regional.h"
#include "scan/Scrute.h"
#include "search/DateCell.h"
#include "search/NetFilePath.h"
#include "search/ResultCells.h"
#include "search/SearchRun.h"

namespace fs = std::filesystem;

namespace dravell {

namespace {

using win32test::Exists;
using win32test::Fixture;
using win32test::Holder;
using win32test::WinTree;

// Runs deletions, whole searches and walks with reading ahead against real folders, and compares
// what they report with what is left on disk. Search() wires a walk, a SearchRun and a
// RecordingWindow together and returns the rows by path, turning recorded messages into failures.
// WalkReport gives the walk's entries as text, so a walk reading ahead can be compared with the
// sequential one, while CountingKept counts the listings read ahead that were really used. wmain
// has to try the holder role before starting GoogleTest, because Holder starts this program again.
TEST(WindowsFiles, DeleteKeepsAFileAnotherProcessHoldsWhateverItsSharing) {
  struct Case {
    const char* what;
    DWORD share;
  } cases[] = {{"read and write shared", FILE_SHARE_READ | FILE_SHARE_WRITE},
               {"delete shared too", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
               {"nothing shared", 0}};
  for (const Case& c : cases) {
    WinTree t;
    std::string path = t.File("PDOXUSRS.LCK", "x");
    {
      Holder holder(path, c.share);
      // Refusal is expected even where delete is shared, a case in which Windows itself would let
      // a plain DeleteFileW through.
      EXPECT_EQ(SystemFileSystem().RemoveFile(path), FsErrc::InUse) << c.what;
      EXPECT_TRUE(Exists(path)) << c.what;
    }
    EXPECT_FALSE(SystemFileSystem().RemoveFile(path)) << c.what;
    EXPECT_FALSE(Exists(path)) << c.what;
  }
}

TEST(WindowsFiles, AReadOnlyFileIsKeptAndStaysReadOnly) {
  WinTree t;
  std::string path = t.File("PARADOX.LCK", "x");
  ::SetFileAttributesW(WidenPath(path).c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(SystemFileSystem().RemoveFile(path), FsErrc::WriteProtected);
  EXPECT_TRUE(Exists(path));
  // GetFileAttributesW gives all bits set for a missing file, which would pass here; the Exists
  // check above rules that out.
  EXPECT_TRUE(::GetFileAttributesW(WidenPath(path).c_str()) & FILE_ATTRIBUTE_READONLY);
}

struct RecordingWindow : RunFrontEnd {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> messages;
  std::string folder;
  bool deleteSwitch = false;
  void ClearRows() override { rows.clear(); }
  // The id is the row's index, which stays valid because rows are added at the end and removed
  // only by ClearRows. UpdateRow adds the last two cells.
  RowId AddRow(const FoundFile& f) override {
    rows.push_back({f.path, DateCellText(f), SizeCellText(f)});
    return static_cast<RowId>(rows.size() - 1);
  }
  void UpdateRow(RowId r, const FoundFile& f) override {
    rows.at(r).resize(5);
    rows.at(r)[3] = NetPathCellText(f);
    rows.at(r)[4] = DeletedCellText(f);
  }
  std::string FolderText() override { return folder; }
  bool DeleteSwitchChecked() override { return deleteSwitch; }
  void ShowError(const std::string& t) override { messages.push_back("error: " + t); }
  void ShowInformation(const std::string&) override {}
  void ShowMessage(const std::string& t) override { messages.push_back(t); }
};

std::map<std::string, std::vector<std::string>> Search(const std::string& folder, bool deleting) {
  RecordingWindow window;
  window.folder = folder;
  window.deleteSwitch = deleting;
  TScruteDossier walk;
  ConfigureLockFileWalk(walk);
  SearchRun run(walk, window);
  walk.OnFichier = [&](TScruteDossier& s, const std::string& nom) { run.ScruteDossierFichier(s, nom); };
  run.Run();
  std::map<std::string, std::vector<std::string>> rows;
  for (auto& r : window.rows) rows[r[0]] = r;
  for (auto& m : window.messages) ADD_FAILURE() << m;
  return rows;
}

TEST(WindowsFiles, ASearchListsReadsAndDeletesWithWindowsPaths) {
  WinTree t;
  std::string held = t.File("DATA/PDOXUSRS.LCK", Fixture("unc-netdir-PDOXUSRS.LCK"));
  std::string hidden = t.File("DATA/paradox.lck", "x");
  std::string system = t.File("Hidden/pdoxusrs.net", "net");
  ::SetFileAttributesW(WidenPath(hidden).c_str(), FILE_ATTRIBUTE_HIDDEN);
  ::SetFileAttributesW(WidenPath(t.Path("Hidden")).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  ::SetFileAttributesW(WidenPath(system).c_str(), FILE_ATTRIBUTE_SYSTEM);
  // Shares reading, so the size and the net path can still be listed, but not deletion, so the
  // file is kept.
  Holder holder(held, FILE_SHARE_READ | FILE_SHARE_WRITE);  // as a Paradox client does
  auto rows = Search(t.root() + "\\", true);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[held].at(2), "46080");
  EXPECT_EQ(rows[held].at(3), "\\\\SERVER\\CASH\\DATA\\");
  EXPECT_EQ(rows[held].at(4), "Cannot delete the file");
  EXPECT_EQ(rows[hidden].at(4), "Yes");
  EXPECT_EQ(rows[system].at(4), "Yes");
  EXPECT_TRUE(Exists(held));
  EXPECT_FALSE(Exists(hidden) || Exists(system));
}

TEST(WindowsFiles, ABareDriveIsTheRootOfThatDrive) {
  // "C:" is searched as "C:\": the paths listed, read and deleted are the
  // root's, never those of the drive's current folder.
  std::string root = "C:\\PARADOX.LCK";
  {
    std::ofstream(fs::path(WidenPath(root)), std::ios::binary) << "x";
  }
  ASSERT_TRUE(Exists(root));
  auto rows = Search("C:", true);
  ASSERT_TRUE(rows.count(root)) << rows.size();
  EXPECT_EQ(rows[root].at(4), "Yes");
  EXPECT_FALSE(Exists(root));
}

TEST(WindowsFiles, PathsLongerThanMaxPathAreListedReadAndDeleted) {
  WinTree t;
  // Each turn adds 41 characters: from a root of 60, nine turns reach 60 + 369 = 429, past the 260
  // of MAX_PATH, while each added folder name stays at 40.
  std::string rel;
  while ((t.root() + rel).size() < 400) rel += std::string(40, 'd') + "\\";
  std::string lck = t.File(rel + "PDOXUSRS.LCK", Fixture("small-PDOXUSRS.LCK"));
  ASSERT_GT(lck.size(), size_t(MAX_PATH));
  auto rows = Search(t.root(), true);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[lck].at(3), "C:\\");
  EXPECT_EQ(rows[lck].at(4), "Yes");
  EXPECT_FALSE(Exists(lck));
}

TEST(WindowsFiles, TheDateCellFollowsTheRegionalFormats) {
  // Day 13 tells the order of day and month apart, and hour 23 tells a 24-hour clock from a
  // 12-hour one.
  DateTime t{2009, 2, 13, 23, 31, 30};
  EXPECT_EQ(FormatShortDateIn(L"fr-FR", t), "13/02/2009");
  EXPECT_EQ(FormatLongTimeIn(L"fr-FR", t), "23:31:30");
  EXPECT_EQ(FormatShortDateIn(L"en-US", t), "2/13/2009");
  EXPECT_EQ(FormatLongTimeIn(L"en-US", t), "11:31:30 PM");
  // Midnight: the date alone.
  DateTime midnight{2011, 3, 4, 0, 0, 0};
  EXPECT_EQ(FormatDateCell(midnight), FormatShortDate(midnight));
}

TEST(WindowsFiles, NamesTravelLosslessly) {
  // The emoji is two UTF-16 units and four UTF-8 bytes. The lone surrogate D800 is not valid
  // UTF-16, but a Windows file name may contain it, so it travels as the bytes ED A0 80. The
  // literals are split because the b would otherwise be read as part of the hex escape.
  struct Case {
    const wchar_t* wide;
    const char* utf8;
  } cases[] = {{L"caf\u00e9", "caf\xC3\xA9"}, {L"\U0001F600", "\xF0\x9F\x98\x80"},
               {L"a\xD800" L"b", "a\xED\xA0\x80" "b"}};  // an unpaired surrogate
  for (const Case& c : cases) {
    EXPECT_EQ(Narrow(c.wide), c.utf8);
    EXPECT_EQ(Widen(c.utf8), c.wide);
  }
  EXPECT_EQ(WidenPath("C:\\x"), L"\\\\?\\C:\\x");
  EXPECT_EQ(WidenPath("\\\\SERVER\\DATA\\x"), L"\\\\?\\UNC\\SERVER\\DATA\\x");
  EXPECT_EQ(WidenPath("C:/DATA/x"), L"\\\\?\\C:\\DATA\\x");
}

// Reading ahead changes where a listing comes from, never the report.
using testing::Report;

// The machine's file system, counting the folders read ahead and used.
struct CountingKept : ForwardingFileSystem {
  CountingKept() : ForwardingFileSystem(SystemFileSystem()) {}
  // Called exactly when a listing read ahead is used.
  void Refresh(Folder& folder) override {
    ++kept;
    target_.Refresh(folder);
  }
  int kept = 0;
};

// A readAhead of 0 is the sequential walk. The hook gets each entry while the walk is under way,
// so a test can change the tree in the middle: "D \sub" is a folder, "F \sub\PARADOX.LCK 100" a
// file with its size.
Report WalkReport(const std::string& root, int readAhead, const std::function<void(const std::string&)>& hook = {},
                  FileSystem& fs = SystemFileSystem()) {
  return testing::Walk(fs, root, readAhead, [&](TScruteDossier&, const std::string& e) {
    if (hook) hook(e);
  });
}

// Three levels of up to five folders, with lock files here and there.
void GrowTree(WinTree& t, const std::string& rel, int depth, unsigned& seed) {
  // Draws 0 to 5 by stepping the seed, wrapping at 32 bits, then using its upper half. From 42 the
  // seed becomes 3397979675, the upper half 51849 and the draw 3, so the top folder gets no
  // PARADOX.LCK. The seed is shared by reference through the recursion, so the same start grows
  // the same tree.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) % 6; };
  if (next() < 3) t.File(rel + "/PARADOX.LCK", std::string(next() * 10, 'x'));
  if (next() < 2) t.File(rel + "/pdoxusrs.net", "");
  if (next() < 2) t.File(rel + "/other.txt", "");
  if (depth == 3) return;
  for (unsigned i = next(); i > 0; --i) GrowTree(t, rel + "/d" + std::to_string(i), depth + 1, seed);
}

// A folder changed shortly before it was read ahead is read again on
// arrival; trees are left to age past that first.
void LetTreesAge() { ::Sleep(2100); }

TEST(WindowsReadAhead, TheReportIsTheSequentialWalksOnTreesChangedOrNot) {
  WinTree t;
  for (int pass = 0; pass < 2; ++pass) {
    // Started again at 42 for each pass, so p0 and p1 are twins.
    unsigned seed = 42;
    GrowTree(t, "p" + std::to_string(pass), 0, seed);
  }
  LetTreesAge();
  Report still = WalkReport(t.Path("p0"), 0);
  ASSERT_GT(still.size(), 30u);
  CountingKept counting;
  EXPECT_EQ(WalkReport(t.Path("p0"), 4, {}, counting), still);
  EXPECT_GT(counting.kept, 5) << "folders read ahead and used";
  // The same tree changed at the same point: a later folder removed, a
  // lock file added to another one.
  Report changed[2];
  // p0 is walked in sequence and p1 with reading ahead; each walk alters its tree, so they cannot
  // share one.
  for (int pass = 0; pass < 2; ++pass) {
    std::string root = t.Path("p" + std::to_string(pass));
    bool done = false;
    changed[pass] = WalkReport(root, pass == 0 ? 0 : 4, [&](const std::string& e) {
      if (done || e.rfind("D ", 0) != 0) return;
      done = true;
      std::error_code ignored;
      for (const auto& entry : fs::directory_iterator(WidenPath(root), ignored)) {
        // From an entry such as "D \d3" the substr leaves \d3, so the folder just reported is
        // spared and the first other one is removed. The loop then stops, as its directory has
        // changed.
        if (!entry.is_directory() || WidenPath(root + e.substr(2)) == entry.path().wstring()) continue;
        fs::remove_all(entry.path(), ignored);
        break;
      }
      t.File("p" + std::to_string(pass) + "/d1/d1/PARADOX.LCK", "new");
    });
  }
  EXPECT_EQ(changed[1], changed[0]);
}

TEST(WindowsReadAhead, AFileRewrittenAfterItsFolderWasReadAheadShowsItsSizeThen) {
  WinTree t;
  std::string lock = t.File("tree/sub/PARADOX.LCK", "short");
  LetTreesAge();
  CountingKept counting;
  Report report = WalkReport(t.Path("tree"), 4, [&](const std::string& e) {
    if (e == "D \\sub") {
      // The temporary stream closes at the end of the statement, so all 100 bytes (5 + 95) are
      // written before the walk goes on.
      std::ofstream(fs::path(WidenPath(lock)), std::ios::binary | std::ios::app) << std::string(95, 'y');
    }
  }, counting);
  // A folder read on arrival would show 100 as well, so the count is what ties the new size to a
  // listing read ahead.
  EXPECT_EQ(counting.kept, 1) << "the folder was read ahead and used";
  EXPECT_NE(std::find(report.begin(), report.end(), "F \\sub\\PARADOX.LCK 100"), report.end())
      << ::testing::PrintToString(report);
}

TEST(WindowsFiles, AFolderSwappedForALinkLeadsNowhere) {
  if (RunningUnderWine()) GTEST_SKIP() << "Wine's links are not Windows' (CreateSymbolicLinkW makes none)";
  WinTree t;
  t.File("tree/sub/PARADOX.LCK", "ours");
  std::string outside = t.File("outside/PARADOX.LCK", "precious");
  RecordingWindow window;
  window.folder = t.Path("tree");
  TScruteDossier walk;
  ConfigureLockFileWalk(walk);
  SearchRun run(walk, window);
  window.deleteSwitch = true;
  bool swapped = false;
  // The walk has already found the file when sub is moved away and a link to outside takes its
  // place. The same path then leads to the precious file, which a deletion going by the path alone
  // would remove.
  walk.OnFichier = [&](TScruteDossier& s, const std::string& nom) {
    if (!swapped) {
      swapped = true;
      ::MoveFileW(WidenPath(t.Path("tree/sub")).c_str(), WidenPath(t.Path("tree/moved")).c_str());
      ::CreateSymbolicLinkW(WidenPath(t.Path("tree/sub")).c_str(), WidenPath(t.Path("outside")).c_str(),
                            SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    }
    run.ScruteDossierFichier(s, nom);
  };
  run.Run();
  EXPECT_TRUE(Exists(outside));
}

}  // namespace
}  // namespace dravell

int wmain(int argc, wchar_t** argv) {
  if (int held = dravell::win32test::RunHolderIfAsked(argc, argv); held >= 0) return held;
  dravell::win32test::Utf8Arguments args(argc, argv);
  // InitGoogleTest takes its own options out of the array and lowers the count, so it is given a
  // copy of argc.
  int count = argc;
  ::testing::InitGoogleTest(&count, args.pointers.data());
  return RUN_ALL_TESTS();
}
