// dravell-scan.exe as Windows users meet it: the bytes it writes into
// files and pipes, paths as Windows writes them, messages in one language.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/WideText.h"
#include "tests/win32/WinTree.h"

namespace dravell {
namespace {

using win32test::Exists;
using win32test::WinTree;

struct Scan {
  DWORD status = 0;
  std::string out, err;
};

std::wstring ScanProgram() {
  std::wstring exe = Widen(DRAVELL_SCAN_EXE);
  for (wchar_t& c : exe)
    if (c == L'/') c = L'\\';
  return exe;
}

std::string ReadWhole(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

HANDLE InheritableFile(const std::wstring& path) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Runs dravell-scan.exe with its output into a file, or into `out` when
// given; its messages always into a file. It speaks the language this
// test program was started in (Wine takes it from the Unix locale).
Scan RunScan(const WinTree& t, const std::vector<std::string>& args, HANDLE out = nullptr) {
  std::wstring outPath = Widen(t.Path("scan.out")), errPath = Widen(t.Path("scan.err"));
  HANDLE outFile = out ? nullptr : InheritableFile(outPath);
  HANDLE errFile = InheritableFile(errPath);
  std::wstring line = L"\"" + ScanProgram() + L"\"";
  for (const std::string& a : args) line += L" \"" + Widen(a) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nullptr;
  si.hStdOutput = out ? out : outFile;
  si.hStdError = errFile;
  PROCESS_INFORMATION pi{};
  Scan scan;
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    ADD_FAILURE() << "could not start dravell-scan.exe: " << ::GetLastError();
    return scan;
  }
  // A minute: far more than any run here takes, however busy the machine.
  if (::WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "dravell-scan.exe did not end within a minute";
    ::TerminateProcess(pi.hProcess, 1);
    ::WaitForSingleObject(pi.hProcess, INFINITE);
  }
  ::GetExitCodeProcess(pi.hProcess, &scan.status);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  if (outFile) ::CloseHandle(outFile);
  ::CloseHandle(errFile);
  if (!out) scan.out = ReadWhole(outPath);
  scan.err = ReadWhole(errPath);
  return scan;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
  return fields;
}

std::string SystemText(DWORD code, LANGID language) {
  wchar_t text[512];
  DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                             language, text, 512, nullptr);
  return n ? Narrow(std::wstring(text, n)) : std::string();
}

TEST(ScanOnWindows, RowsIntoAFileHoldPathsAsWindowsWritesThem) {
  WinTree t;
  std::string lck = t.CopyOf("unc-netdir-PDOXUSRS.LCK", "Données\\PDOXUSRS.LCK");
  Scan r = RunScan(t, {t.Path("Données")});
  EXPECT_EQ(r.status, 0u) << r.err;
  ASSERT_FALSE(r.out.empty()) << r.err;
  std::vector<std::string> cells = Fields(r.out.substr(0, r.out.find('\n')));
  ASSERT_EQ(cells.size(), 5u) << r.out;
  EXPECT_EQ(cells[0], lck);
  EXPECT_EQ(cells[2], "46080");
  EXPECT_EQ(cells[3], "\\\\SERVER\\CASH\\DATA\\");
  EXPECT_EQ(cells[4], "Non");
  EXPECT_EQ(r.out.size(), r.out.find('\n') + 1) << "one row, ended by \"\\n\" alone";
}

// The test command runs this suite once more under a French locale, where
// the system itself would give its reasons in French.
TEST(ScanOnWindows, AFolderThatCannotBeReadIsToldInEnglishWithItsPathAsItIs) {
  WinTree t;
  std::string missing = t.Path("pas\\ici");
  Scan r = RunScan(t, {missing});
  EXPECT_EQ(r.status, 1u);
  EXPECT_EQ(r.out, "");
  std::string prefix = "dravell-scan: cannot read the folder " + missing + ": ";
  ASSERT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
  std::string reason = r.err.substr(prefix.size(), r.err.find('\n') - prefix.size());
  std::string english = SystemText(ERROR_PATH_NOT_FOUND, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  ASSERT_FALSE(english.empty());
  EXPECT_NE(english.find(reason), std::string::npos) << reason;
  std::string own = SystemText(ERROR_PATH_NOT_FOUND, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT));
  if (own == english) GTEST_SKIP() << "the system speaks English here: nothing to tell apart";
  EXPECT_EQ(own.find(reason), std::string::npos) << "in the system's own language: " << reason;
}

TEST(ScanOnWindows, TheRowLostToAClosedPipeIsRepeatedExactlyAsItWasToBeWritten) {
  WinTree t;
  std::vector<std::string> files;
  for (const char* d : {"a", "b", "c"}) files.push_back(t.File(std::string(d) + "\\PARADOX.LCK", "x"));
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd, writeEnd;
  ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, &inherit, 0));
  ::CloseHandle(readEnd);  // nobody will ever read it
  Scan r = RunScan(t, {"--delete", t.root()}, writeEnd);
  ::CloseHandle(writeEnd);
  EXPECT_EQ(r.status, 2u) << r.err;
  int gone = 0;
  for (const std::string& f : files) {
    if (Exists(f)) continue;
    ++gone;
    std::string said = "Row not written: " + f + "\t";
    EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
  }
  EXPECT_LE(gone, 1);
  EXPECT_EQ(r.err.find("\\\\"), std::string::npos) << "no backslash doubled: " << r.err;
}

TEST(ScanOnWindows, CheckTestsAsADeleteWouldAndLeavesEveryFileInPlace) {
  WinTree t;
  std::string held = t.File("held\\PARADOX.LCK", "x");
  std::string free = t.File("free\\PARADOX.LCK", "x");
  std::string readOnly = t.File("ro\\PARADOX.LCK", "x");
  ::SetFileAttributesW(WidenPath(readOnly).c_str(), FILE_ATTRIBUTE_READONLY);
  Scan r;
  {
    win32test::Holder holder(held, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    r = RunScan(t, {"--check", "--json", t.root()});
  }
  EXPECT_EQ(r.status, 1u) << r.err;
  auto row = [&](const std::string& path) {
    std::string key = "\"path\":\"";
    for (char c : path) key += c == '\\' ? std::string("\\\\") : std::string(1, c);
    size_t at = r.out.find(key + "\"");
    return at == std::string::npos ? std::string() : r.out.substr(at, r.out.find('\n', at) - at);
  };
  EXPECT_NE(row(free).find("\"outcome\":\"deletable\""), std::string::npos) << r.out;
  EXPECT_NE(row(held).find("\"reason\":\"in_use\""), std::string::npos) << r.out;
  EXPECT_NE(row(readOnly).find("\"reason\":\"write_protected\""), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("dravell-scan: would keep " + held + ": in use by another process\n"),
            std::string::npos) << r.err;
  // Nothing deleted, nothing left marked for deletion: a delete now takes
  // the free ones.
  for (const std::string& f : {held, free, readOnly}) EXPECT_TRUE(Exists(f)) << f;
  Scan deleted = RunScan(t, {"--delete", t.root()});
  EXPECT_FALSE(Exists(free));
  EXPECT_FALSE(Exists(held));
  EXPECT_TRUE(Exists(readOnly));
}

}  // namespace
}  // namespace dravell
