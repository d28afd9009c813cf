// The Windows file layer on real temporary trees, with a second process
// (this same program, started again) holding files open.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "platform/Regional.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32FileSystem.h"
#include "platform/win32/Win32Regional.h"
#include "scan/Scrute.h"
#include "search/DateCell.h"
#include "search/NetFilePath.h"
#include "search/SearchRun.h"

namespace fs = std::filesystem;

namespace dravell {

std::wstring gSelf;  // this test program, for the holder process

namespace {

// A folder of its own under the user's temporary folder, removed after.
class WinTree {
 public:
  WinTree() {
    std::random_device r;
    root_ = Narrow((fs::temp_directory_path() / ("dravell-test-" + std::to_string(r()))).wstring());
    fs::create_directories(Widen(root_));
  }
  ~WinTree() {
    for (auto& e : fs::recursive_directory_iterator(WidenPath(root_)))
      ::SetFileAttributesW(e.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    std::error_code ec;
    fs::remove_all(WidenPath(root_), ec);
  }
  const std::string& root() const { return root_; }
  std::string Path(const std::string& rel) const {
    std::string p = root_ + "\\" + rel;
    for (char& c : p)
      if (c == '/') c = '\\';
    return p;
  }
  std::string File(const std::string& rel, const std::string& content = "") {
    std::string p = Path(rel);
    fs::create_directories(fs::path(WidenPath(p)).parent_path());
    std::ofstream(fs::path(WidenPath(p)), std::ios::binary) << content;
    return p;
  }

 private:
  std::string root_;
};

bool Exists(const std::string& path) {
  return ::GetFileAttributesW(WidenPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string Fixture(const char* name) {
  std::ifstream in(std::string(DRAVELL_FIXTURES) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Another process that holds a file open, with the sharing it is given,
// until it is destroyed.
class Holder {
 public:
  Holder(const std::string& path, DWORD share) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd, writeEnd, outRead, outWrite;
    ::CreatePipe(&readEnd, &writeEnd, &inherit, 0);
    ::CreatePipe(&outRead, &outWrite, &inherit, 0);
    ::SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    std::wstring line = L"\"" + gSelf + L"\" --hold \"" + Widen(path) + L"\" " + std::to_wstring(share);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = readEnd;
    si.hStdOutput = outWrite;
    si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi_))
      throw std::runtime_error("could not start the holder");
    ::CloseHandle(readEnd);
    ::CloseHandle(outWrite);
    release_ = writeEnd;
    char ok = 'n';
    DWORD got = 0;
    ::ReadFile(outRead, &ok, 1, &got, nullptr);
    ::CloseHandle(outRead);
    if (ok != 'y') throw std::runtime_error("the holder could not open " + path);
  }
  ~Holder() {
    ::CloseHandle(release_);
    ::WaitForSingleObject(pi_.hProcess, 10000);
    ::CloseHandle(pi_.hProcess);
    ::CloseHandle(pi_.hThread);
  }

 private:
  PROCESS_INFORMATION pi_{};
  HANDLE release_ = nullptr;
};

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
  EXPECT_TRUE(::GetFileAttributesW(WidenPath(path).c_str()) & FILE_ATTRIBUTE_READONLY);
}

struct RecordingWindow : WindowServices {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> messages;
  std::string folder;
  bool deleteSwitch = false;
  void ClearRows() override { rows.clear(); }
  RowId AddRow(const std::string& c) override {
    rows.push_back({c});
    return static_cast<RowId>(rows.size() - 1);
  }
  void AddSubItem(RowId r, const std::string& t) override { rows.at(r).push_back(t); }
  void SetDeletedCell(RowId r, const std::string& t, Deletion) override { rows.at(r).at(4) = t; }
  void AttachRowMenu(bool) override {}
  std::string FolderText() override { return folder; }
  bool DeleteSwitchChecked() override { return deleteSwitch; }
  void SetCursor(AppCursor) override {}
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
  run.Button1Click();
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

TEST(WindowsFiles, PathsLongerThanMaxPathAreListedReadAndDeleted) {
  WinTree t;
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
  walk.OnFichier = [&](TScruteDossier& s, const std::string& nom) {
    if (!swapped) {
      swapped = true;
      ::MoveFileW(WidenPath(t.Path("tree/sub")).c_str(), WidenPath(t.Path("tree/moved")).c_str());
      ::CreateSymbolicLinkW(WidenPath(t.Path("tree/sub")).c_str(), WidenPath(t.Path("outside")).c_str(),
                            SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    }
    run.ScruteDossierFichier(s, nom);
  };
  run.Button1Click();
  EXPECT_TRUE(Exists(outside));
}

}  // namespace
}  // namespace dravell

// "--hold PATH SHARE": the holder process of the tests above.
int wmain(int argc, wchar_t** argv) {
  if (argc == 4 && std::wstring(argv[1]) == L"--hold") {
    HANDLE h = ::CreateFileW(dravell::WidenPath(dravell::Narrow(argv[2])).c_str(),
                             GENERIC_READ | GENERIC_WRITE, std::stoul(argv[3]), nullptr, OPEN_EXISTING, 0,
                             nullptr);
    char ok = h != INVALID_HANDLE_VALUE ? 'y' : 'n';
    DWORD n;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), &ok, 1, &n, nullptr);
    char c;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &c, 1, &n, nullptr) && n > 0) {
    }
    return 0;
  }
  dravell::gSelf = argv[0];
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(dravell::Narrow(argv[i]));
  std::vector<char*> pointers;
  for (auto& a : args) pointers.push_back(a.data());
  int count = argc;
  ::testing::InitGoogleTest(&count, pointers.data());
  return RUN_ALL_TESTS();
}
