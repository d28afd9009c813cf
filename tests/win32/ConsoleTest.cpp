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

// Runs a command line with its output into a file, or into `out` when
// given; its messages always into a file. It speaks the language this
// test program was started in (Wine takes it from the Unix locale).
Scan RunLine(const WinTree& t, std::wstring line, HANDLE out = nullptr) {
  std::wstring outPath = Widen(t.Path("scan.out")), errPath = Widen(t.Path("scan.err"));
  HANDLE outFile = out ? nullptr : InheritableFile(outPath);
  HANDLE errFile = InheritableFile(errPath);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nullptr;
  si.hStdOutput = out ? out : outFile;
  si.hStdError = errFile;
  PROCESS_INFORMATION pi{};
  Scan scan;
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    ADD_FAILURE() << "could not start " << Narrow(line) << ": " << ::GetLastError();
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

// dravell-scan.exe with these arguments.
Scan RunScan(const WinTree& t, const std::vector<std::string>& args, HANDLE out = nullptr) {
  std::wstring line = L"\"" + ScanProgram() + L"\"";
  for (const std::string& a : args) line += L" \"" + Widen(a) + L"\"";
  return RunLine(t, line, out);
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
  EXPECT_EQ(r.status, 3u);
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

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

// What the readme's task runs (its /tr), as Task Scheduler would run it,
// with this test's program, folder and log for those of the readme.
struct ReadmeTask {
  std::string schtasks;  // the readme's line
  std::string command;   // its /tr, made this test's
};
ReadmeTask TaskOfTheReadme(const std::string& start, const std::string& folder, const std::string& log) {
  std::string readme = ReadWhole(Widen(DRAVELL_WINDOWS_README));
  ReadmeTask task;
  size_t at = readme.find("\n" + start);
  if (at == std::string::npos) return task;
  task.schtasks = readme.substr(at + 1, readme.find('\n', at + 1) - at - 1);
  size_t tr = task.schtasks.find("/tr \"");
  if (tr == std::string::npos || task.schtasks.back() != '"') return task;
  task.command = task.schtasks.substr(tr + 5, task.schtasks.size() - tr - 6);
  ReplaceAll(task.command, "C:\\Dravell\\dravell-scan.exe", "\"" + Narrow(ScanProgram()) + "\"");
  ReplaceAll(task.command, "C:\\Dravell\\dravell-scan.log", "\"" + log + "\"");
  ReplaceAll(task.command, "\\\\SERVEUR\\DONNEES", "\"" + folder + "\"");
  return task;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Task Scheduler can't be tried under Wine: the command line the readme's
// task would run is run here, each night's output added to the log.
TEST(ScanOnWindows, TheReadmesNightlyTaskChecksThenDeletesAndAddsEachRunToItsLog) {
  WinTree t;
  std::string held = t.File("DATA\\PARADOX.LCK", "x");
  std::string free = t.CopyOf("unc-netdir-PDOXUSRS.LCK", "DATA\\PDOXUSRS.LCK");
  std::string log = t.Path("dravell-scan.log");
  ReadmeTask check = TaskOfTheReadme("schtasks /create ", t.Path("DATA"), log);
  ReadmeTask remove = TaskOfTheReadme("schtasks /change ", t.Path("DATA"), log);
  ASSERT_FALSE(check.command.empty()) << "no schtasks /create line with its /tr in the readme";
  ASSERT_FALSE(remove.command.empty()) << "no schtasks /change line with its /tr in the readme";
  // A task sees no mapped drive: a UNC path, and the account it runs as.
  for (const ReadmeTask* task : {&check, &remove}) {
    EXPECT_NE(task->schtasks.find(" \\\\SERVEUR\\DONNEES "), std::string::npos) << task->schtasks;
    EXPECT_NE(task->schtasks.find(" /ru "), std::string::npos) << task->schtasks;
    EXPECT_EQ(task->command.rfind("cmd /c ", 0), 0u) << task->command;
  }
  EXPECT_NE(check.command.find(" --check --summary "), std::string::npos) << check.command;
  EXPECT_NE(remove.command.find(" --delete --summary "), std::string::npos) << remove.command;

  std::string checked = "dravell-scan: 2 lock files found, 1 deletable, 1 would be kept\n";
  {
    win32test::Holder holder(held);
    for (int night = 1; night <= 2; ++night) {
      Scan r = RunLine(t, Widen(check.command));
      EXPECT_EQ(r.status, 1u) << "night " << night << ": " << check.command << "\n" << r.err;
      std::string written = ReadWhole(Widen(log));
      EXPECT_EQ(Count(written, checked), static_cast<size_t>(night)) << written;
      EXPECT_EQ(Count(written, "dravell-scan: would keep " + held + ": in use by another process\n"),
                static_cast<size_t>(night))
          << written;
      EXPECT_EQ(Count(written, free + "\t"), static_cast<size_t>(night)) << written;
      // Each night begins with its date and time, as cmd tells them then.
      std::string first = written.substr(0, written.find('\n'));
      EXPECT_FALSE(first.empty());
      EXPECT_EQ(first.find('%'), std::string::npos) << first;
      EXPECT_EQ(first.find("dravell-scan"), std::string::npos) << first;
    }
    EXPECT_TRUE(Exists(held) && Exists(free));

    Scan r = RunLine(t, Widen(remove.command));
    EXPECT_EQ(r.status, 1u) << remove.command << "\n" << r.err;
    std::string written = ReadWhole(Widen(log));
    EXPECT_EQ(Count(written, checked), 2u) << "the nights before are kept: " << written;
    EXPECT_NE(written.find("dravell-scan: kept " + held + ": in use by another process\n"), std::string::npos)
        << written;
    EXPECT_NE(written.find("dravell-scan: 2 lock files found, 1 deleted, 1 kept\n"), std::string::npos)
        << written;
  }
  EXPECT_TRUE(Exists(held));
  EXPECT_FALSE(Exists(free));

  // A folder it can't reach: status 3, which the task's last result shows.
  ReadmeTask unreachable = TaskOfTheReadme("schtasks /create ", t.Path("absent"), log);
  Scan r = RunLine(t, Widen(unreachable.command));
  EXPECT_EQ(r.status, 3u) << unreachable.command;
  EXPECT_NE(ReadWhole(Widen(log)).find("dravell-scan: cannot read the folder " + t.Path("absent") + ": "),
            std::string::npos);
}

}  // namespace
}  // namespace dravell
