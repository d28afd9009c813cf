// dravell-scan.exe as Windows users meet it: the bytes it writes into
// files and pipes, paths as Windows writes them, messages in one language.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/win32/WideText.h"
#include "cli/ConsoleFrontEnd.h"
#include "i18n/Translate.h"
#include "tests/win32/NetScript.h"
#include "tests/win32/RestartManagerScript.h"
#include "tests/win32/WinTree.h"

namespace dravell {
namespace {

using win32test::Exists;
using win32test::ThisAccount;
using win32test::ThisProgram;
using win32test::WinTree;

struct Scan {
  DWORD status = 0;
  std::string out, err;
};

std::wstring Program(const char* path) {
  std::wstring exe = Widen(path);
  for (wchar_t& c : exe)
    if (c == L'/') c = L'\\';
  return exe;
}

std::wstring ScanProgram() { return Program(DRAVELL_SCAN_EXE); }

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
// test program was started in (Wine takes it from the Unix locale), and
// starts in `folder` when one is given.
Scan RunLine(const WinTree& t, std::wstring line, HANDLE out = nullptr, const std::string& folder = "") {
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
  std::wstring cwd = Widen(folder);
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        folder.empty() ? nullptr : cwd.c_str(), &si, &pi)) {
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

std::wstring Quoted(const std::vector<std::string>& args) {
  std::wstring line;
  for (const std::string& a : args) line += L" \"" + Widen(a) + L"\"";
  return line;
}

// dravell-scan.exe with these arguments.
Scan RunScan(const WinTree& t, const std::vector<std::string>& args, HANDLE out = nullptr) {
  return RunLine(t, L"\"" + ScanProgram() + L"\"" + Quoted(args), out);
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

// Who holds a file, asked of the stand-ins for the Restart Manager and
// the file server, which answer as the test's scripts say, while real
// processes hold the files.

// dravell-scan.exe beside the stand-ins. Its questions are timed on the
// machine's clock: only a case whose verdict no load can change (a
// stand-in that never answers) runs it, and looks only at what is sure.
Scan RunScanBesideStandIn(const WinTree& t, const std::vector<std::string>& args, const std::string& folder = "") {
  return RunLine(t, L"\"" + Program(DRAVELL_SCAN_BESIDE_STAND_IN) + L"\"" + Quoted(args), nullptr, folder);
}

// The same run in this process, which loaded the same stand-ins, timed on
// the machine's clock slowed a thousandfold: the 2 s a file's questions
// get last over half an hour, so that however loaded the machine, a
// stand-in that answers is never late.
// `late` says when a stand-in that never answers has been asked: the
// clock then jumps an hour, past any limit.
Scan RunHere(const WinTree& t, const std::vector<std::string>& args, std::function<bool()> late = {}) {
  ConsoleOptions options;
  for (const std::string& a : args) {
    if (a == "--check") {
      options.check = true;
    } else if (a == "--delete") {
      options.deleteFiles = true;
    } else if (a == "--json") {
      options.format = ConsoleOptions::Format::JsonLines;
    } else {
      options.folder = a;
    }
  }
  auto wall = options.clock.wall;
  options.clock.wall = [wall, late] {
    return wall() / 1000 + (late && late() ? std::chrono::hours(1) : std::chrono::hours(0));
  };
  // As dravell-scan.exe: the window's texts in French, for this run only.
  struct French {
    French() { UseLanguage("fr"); }
    ~French() { UseLanguage(""); }
  } french;
  std::wstring outPath = Widen(t.Path("here.out")), errPath = Widen(t.Path("here.err"));
  std::FILE* out = _wfopen(outPath.c_str(), L"wb");
  std::FILE* err = _wfopen(errPath.c_str(), L"wb");
  Scan scan;
  scan.status = static_cast<DWORD>(RunConsoleSearch(options, out, err));
  std::fclose(out);
  std::fclose(err);
  scan.out = ReadWhole(outPath);
  scan.err = ReadWhole(errPath);
  return scan;
}

size_t CountOf(const std::vector<std::string>& lines, const std::string& part) {
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(),
                                           [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

std::string ReplaceIn(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// What --check and --delete end with.
const char kChecked[] = "La recherche est termin\xC3\xA9" "e !\n";
const char kDeleted[] = "La recherche / suppression est termin\xC3\xA9" "e !\n";

const char kRefusedLine[] =
    "dravell-scan: Windows refused to name the programs that hold the files kept; run as an administrator to "
    "have them named\n";
const char kLateLine[] =
    "dravell-scan: Windows did not name the programs that hold the files kept in time; it is not asked "
    "again in this run\n";

// What the stand-in lists for the held file, in its order.
enum class Listed {
  Holder,       // a real process that holds the file
  Protected,    // one that this user may not open
  NoProcess,    // a pid that names no process
  OtherStart,   // a real holder's pid, with a start time that is not its own
};

struct HolderCase {
  const char* what;
  std::vector<Listed> listed;
  const char* expected;  // {1}, {2}: the listed entries' pids; {program}, {account}: this test's
  std::string mode = "answer";
  bool grow = false;
};

// Each case with --check, with --delete and with --json, naming the
// holders the Restart Manager lists that still are what it saw.
TEST(HoldersOnWindows, TheRestartManagersHoldersAreNamedIfTheyAreStillWhatItSaw) {
  const HolderCase cases[] = {
      {"one holder", {Listed::Holder}, "in use by {program} (pid {1}, user {account})"},
      {"two holders", {Listed::Holder, Listed::Holder},
       "in use by {program} (pid {1}, user {account}); in use by {program} (pid {2}, user {account})"},
      {"a pid that names no process", {Listed::NoProcess, Listed::Holder},
       "in use by {program} (pid {2}, user {account})"},
      {"a pid whose start time differs", {Listed::OtherStart}, "in use by another process"},
      {"a process this user can't open", {Listed::Protected}, "in use by Comptabilit\xC3\xA9 (pid {1})"},
      {"a list longer than the first room, that grows between two calls",
       {Listed::Holder, Listed::NoProcess, Listed::NoProcess, Listed::NoProcess, Listed::NoProcess,
        Listed::NoProcess, Listed::NoProcess, Listed::NoProcess, Listed::NoProcess, Listed::Holder},
       "in use by {program} (pid {1}, user {account}); in use by {program} (pid {10}, user {account})",
       "answer", true},
      {"a call that sets no count", {Listed::Holder}, "in use by another process", "leave"},
      {"a Restart Manager that fails", {Listed::Holder}, "in use by another process", "fail"},
  };
  for (const HolderCase& c : cases) {
    SCOPED_TRACE(c.what);
    WinTree t;
    std::string held = t.File("DATA\\PARADOX.LCK", "x");
    std::vector<std::unique_ptr<win32test::Holder>> holders;
    win32test::StandInAnswers answers;
    answers.mode = c.mode;
    answers.grow = c.grow;
    std::string expected = c.expected;
    for (size_t i = 0; i < c.listed.size(); ++i) {
      win32test::HeldBy entry;
      entry.path = held;
      entry.appName = L"Comptabilit\u00e9";
      if (c.listed[i] == Listed::NoProcess) {
        entry.pid = 0x7FFFFFF0 + static_cast<DWORD>(i) * 4;
      } else {
        auto process = c.listed[i] == Listed::Protected ? win32test::Holder::Process::kProtected
                                                        : win32test::Holder::Process::kOpen;
        holders.push_back(std::make_unique<win32test::Holder>(held, FILE_SHARE_READ | FILE_SHARE_WRITE, process));
        entry.pid = holders.back()->Pid();
        if (c.listed[i] == Listed::OtherStart) entry.start = "other";
      }
      answers.held.push_back(entry);
      expected = ReplaceIn(expected, "{" + std::to_string(i + 1) + "}", std::to_string(entry.pid));
    }
    expected = ReplaceIn(ReplaceIn(expected, "{program}", ThisProgram()), "{account}", ThisAccount());
    win32test::StandInScript script(t.Path("rm"), answers);
    script.SetInThisProcess();

    Scan checked = RunHere(t, {"--check", t.root()});
    EXPECT_EQ(checked.status, 1u) << checked.err;
    EXPECT_EQ(checked.err, "dravell-scan: would keep " + held + ": " + expected + "\n" + kChecked);
    Scan deleted = RunHere(t, {"--delete", t.root()});
    EXPECT_EQ(deleted.status, 1u) << deleted.err;
    EXPECT_EQ(deleted.err, "dravell-scan: kept " + held + ": " + expected + "\n" + kDeleted);
    EXPECT_TRUE(Exists(held));

    Scan json = RunHere(t, {"--check", "--json", t.root()});
    nlohmann::json row = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_FALSE(row.is_discarded()) << json.out;
    std::vector<nlohmann::json> named;
    for (size_t i = 0; i < c.listed.size(); ++i) {
      bool stillIt = c.mode == "answer" && (c.listed[i] == Listed::Holder || c.listed[i] == Listed::Protected);
      if (!stillIt) continue;
      bool open = c.listed[i] == Listed::Holder;
      named.push_back({{"pid", answers.held[i].pid},
                       {"program", open ? ThisProgram() : "Comptabilit\xC3\xA9"},
                       {"user", open ? nlohmann::json(ThisAccount()) : nlohmann::json(nullptr)}});
    }
    EXPECT_EQ(row["holders"], nlohmann::json(named)) << json.out;
    // Every session asked was ended.
    std::vector<std::string> log = script.LogLines();
    EXPECT_EQ(CountOf(log, "RmStartSession -> 0"), 3u);
    EXPECT_EQ(CountOf(log, "RmEndSession"), 3u);
    // Told twice that more room is needed: before the list grew, and after.
    if (c.grow) {
      EXPECT_EQ(CountOf(log, "-> 234"), 6u);
    }
  }
}

// Names Windows holds are shown as Windows shows paths: whatever can't be
// shown as it is becomes U+FFFD; a long one whole; none, an unnamed process.
TEST(HoldersOnWindows, NamesAreShownAsWindowsShowsPaths) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    const char* what;
    std::wstring appName;
    std::string shown;
  } cases[] = {{"control characters", L"a\x01" L"b\tc\x7F", "a" + fffd + "b" + fffd + "c" + fffd},
               {"an unpaired surrogate", L"a\xD800" L"b\xDC00", "a" + fffd + "b" + fffd},
               {"a pair", L"\U0001F600", "\xF0\x9F\x98\x80"},
               {"long", std::wstring(255, L'x'), std::string(255, 'x')}};
  WinTree t;
  std::string held = t.File("PARADOX.LCK", "x");
  win32test::Holder holder(held, FILE_SHARE_READ | FILE_SHARE_WRITE, win32test::Holder::Process::kProtected);
  win32test::StandInScript script(t.Path("rm"));
  script.SetInThisProcess();
  auto told = [&](const std::wstring& appName) {
    script.Write({"answer", false, {{holder.Pid(), "real", appName, held}}});
    return RunHere(t, {"--check", "--json", t.root()});
  };
  for (const Case& c : cases) {
    Scan r = told(c.appName);
    EXPECT_EQ(r.err, "dravell-scan: would keep " + held + ": in use by " + c.shown + " (pid " +
                         std::to_string(holder.Pid()) + ")\n" + kChecked)
        << c.what;
    nlohmann::json row = nlohmann::json::parse(r.out, nullptr, false);
    EXPECT_EQ(row["holders"][0]["program"], c.shown) << c.what << ": " << r.out;
  }
  Scan unnamed = told(L"");
  EXPECT_EQ(unnamed.err, "dravell-scan: would keep " + held + ": in use by an unnamed process (pid " +
                             std::to_string(holder.Pid()) + ")\n" + kChecked);
  nlohmann::json row = nlohmann::json::parse(unnamed.out, nullptr, false);
  EXPECT_EQ(row["holders"][0]["program"], nullptr) << unnamed.out;
}

// A Restart Manager that refuses, or never answers: the run names no one,
// says once why, and asks nothing more. Where it never answers, the limit
// passes only once the question has been asked: a limit that held because
// nothing was asked would prove nothing.
TEST(HoldersOnWindows, ARestartManagerThatRefusesOrNeverAnswersIsAskedOnceARun) {
  struct Case {
    const char* mode;
    const char* line;
    const char* call;  // how the one RmGetList went
  } cases[] = {{"refuse", kRefusedLine, "capacity=8 -> 5"}, {"never", kLateLine, "capacity=8 -> never"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    WinTree t;
    std::string first = t.File("a\\PARADOX.LCK", "x"), second = t.File("b\\PARADOX.LCK", "x");
    win32test::Holder one(first), two(second);
    win32test::StandInScript script(
        t.Path("rm"), {c.mode, false, {{one.Pid(), "real", L"x", first}, {two.Pid(), "real", L"x", second}}});
    script.SetInThisProcess();
    Scan r = RunHere(t, {"--check", t.root()}, [&] { return CountOf(script.LogLines(), "-> never") > 0; });
    EXPECT_EQ(r.status, 1u) << r.err;
    std::string plain = ": in use by another process\n";
    EXPECT_EQ(r.err, "dravell-scan: would keep " + first + plain + c.line + "dravell-scan: would keep " +
                         second + plain + kChecked);
    std::vector<std::string> log = script.LogLines();
    EXPECT_EQ(CountOf(log, "RmStartSession"), 1u);
    EXPECT_EQ(CountOf(log, "RmGetList"), 1u);
    EXPECT_EQ(CountOf(log, c.call), 1u);
  }
}

// dravell-scan.exe itself, its call to a Restart Manager that never
// answers still blocked inside the DLL: the run ends, with its own status,
// having asked once at most. (Timed on the machine's clock: only what no
// load can change is looked at.)
TEST(HoldersOnWindows, AnAbandonedCallDoesNotSpoilTheEndOfDravellScan) {
  WinTree t;
  std::string first = t.File("a\\PARADOX.LCK", "x"), second = t.File("b\\PARADOX.LCK", "x");
  win32test::Holder one(first), two(second);
  win32test::StandInScript script(
      t.Path("rm"), {"never", false, {{one.Pid(), "real", L"x", first}, {two.Pid(), "real", L"x", second}}});
  script.SetInThisProcess();
  Scan r = RunScanBesideStandIn(t, {"--check", t.root()});
  EXPECT_EQ(r.status, 1u) << r.err;
  for (const std::string& held : {first, second})
    EXPECT_EQ(Count(r.err, "dravell-scan: would keep " + held + ": in use by another process\n"), 1u) << r.err;
  EXPECT_EQ(Count(r.err, kLateLine), 1u) << r.err;
  EXPECT_NE(r.err.find(kChecked), std::string::npos) << r.err;
  EXPECT_LE(CountOf(script.LogLines(), "RmGetList"), 1u);
}

// Under Wine's own Restart Manager, which names no one (the program
// beside no stand-in): the plain reason.
TEST(HoldersOnWindows, WinesOwnRestartManagerNamesNoOne) {
  WinTree t;
  std::string held = t.File("PARADOX.LCK", "x");
  win32test::Holder holder(held);
  win32test::StandInScript script(t.Path("rm"), {"answer", false, {{holder.Pid(), "real", L"x", held}}});
  script.SetInThisProcess();
  Scan r = RunScan(t, {"--check", t.root()});
  EXPECT_EQ(r.status, 1u) << r.err;
  EXPECT_EQ(Count(r.err, "dravell-scan: would keep " + held + ": in use by another process\n"), 1u) << r.err;
  EXPECT_TRUE(script.LogLines().empty()) << "the stand-in was asked";
}

// The Restart Manager is given the file's full path as Windows writes it,
// whatever the folder given.
TEST(HoldersOnWindows, TheFullPathIsRegisteredForARelativeFolder) {
  WinTree t;
  std::string held = t.File("DATA\\PARADOX.LCK", "x");
  win32test::Holder holder(held);
  win32test::StandInScript script(t.Path("rm"), {"answer", false, {{holder.Pid(), "real", L"x", held}}});
  script.SetInThisProcess();
  Scan r = RunScanBesideStandIn(t, {"--check", "DATA"}, t.root());
  EXPECT_EQ(r.err.rfind("dravell-scan: would keep DATA\\PARADOX.LCK: ", 0), 0u) << r.err;
  EXPECT_EQ(CountOf(script.LogLines(), "files=1 path=" + held + " -> 0"), 1u);
}

// The SMB clients a file server names: this machine's for a file on its
// own disks, the share's server's for one reached as \\DRAVELL-SRV\DONNEES
// or through the network drive N: (the test command makes both lead to
// one host folder), answered by the stand-ins for netapi32.dll and
// mpr.dll while a real process holds the file.

const char kServer[] = "DRAVELL-SRV";
const char kServerFolder[] = "D:\\DONNEES";

// A folder of its own in the share, under each of its three names.
struct InTheShare {
  std::string name, host, unc, drive;
  InTheShare() {
    const char* share = std::getenv("DRAVELL_TEST_SHARE");
    if (!share) {
      ADD_FAILURE() << "no DRAVELL_TEST_SHARE: run the suites with scripts/test-windows.sh";
      return;
    }
    std::random_device r;
    name = "t" + std::to_string(r());
    host = "Z:" + ReplaceIn(share, "/", "\\") + "\\" + name;
    unc = std::string("\\\\") + kServer + "\\DONNEES\\" + name;
    drive = "N:\\" + name;
    std::filesystem::create_directories(WidenPath(host));
  }
  ~InTheShare() {
    std::error_code ignored;
    if (!host.empty()) std::filesystem::remove_all(WidenPath(host), ignored);
  }
  std::string File(const std::string& rel) {
    std::string path = host + "\\" + rel;
    std::filesystem::create_directories(std::filesystem::path(WidenPath(path)).parent_path());
    std::ofstream(std::filesystem::path(WidenPath(path)), std::ios::binary) << "x";
    return path;
  }
  std::string OnServer(const std::string& rel) const { return std::string(kServerFolder) + "\\" + name + "\\" + rel; }
};

enum class Reached { OnThisMachine, ThroughUnc, ThroughTheDrive };

struct SmbCase {
  const char* what;
  Reached reached;
  std::string mode = "answer";
  bool shareKnown = true;
  std::vector<std::wstring> machines = {L"PC-7"};  // compta's sessions
  const char* named = "in use over SMB by compta from PC-7";
  const char* said = nullptr;  // the line said once, when one is
};

TEST(SmbClientsOnWindows, TheServerNamesEachSessionOfWhoHasTheFileOpen) {
  const std::string refused = std::string("dravell-scan: this account does not administer \\\\") + kServer +
                              ", so the clients that hold its files can't be named\n";
  const SmbCase cases[] = {
      {"this machine's client, one session", Reached::OnThisMachine},
      {"this machine's client, two sessions", Reached::OnThisMachine, "answer", true, {L"PC-7", L"PC-9"},
       "in use over SMB by compta from PC-7; in use over SMB by compta from PC-9"},
      {"a mapped drive's file, named by the server", Reached::ThroughTheDrive},
      {"a UNC path's file, named by the server", Reached::ThroughUnc},
      {"a user with no session left", Reached::ThroughUnc, "answer", true, {}, "in use over SMB by compta"},
      {"access denied", Reached::ThroughUnc, "refuse", true, {L"PC-7"}, "in use by another process",
       refused.c_str()},
      {"an unknown share", Reached::ThroughUnc, "answer", false, {L"PC-7"}, "in use by another process"},
  };
  for (const SmbCase& c : cases) {
    SCOPED_TRACE(c.what);
    WinTree t;
    InTheShare share;
    std::string folder, held, onServer;
    std::string server = kServer;
    if (c.reached == Reached::OnThisMachine) {
      held = t.File("DATA\\PARADOX.LCK", "x");
      folder = t.root();
      onServer = held;
      server = ".";
    } else {
      share.File("DATA\\PARADOX.LCK");
      folder = c.reached == Reached::ThroughUnc ? share.unc : share.drive;
      held = folder + "\\DATA\\PARADOX.LCK";
      onServer = share.OnServer("DATA\\PARADOX.LCK");
    }
    win32test::Holder holder(c.reached == Reached::OnThisMachine ? held : share.host + "\\DATA\\PARADOX.LCK");
    win32test::NetAnswers answers;
    answers.servers = {{server, c.mode}};
    if (c.shareKnown) answers.shares = {{kServer, "DONNEES", kServerFolder}};
    answers.drives = {{"N:", std::string("\\\\") + kServer + "\\DONNEES"}};
    answers.opens = {{server, L"compta", onServer}, {server, L"marie", onServer + ".other"}};
    for (const std::wstring& machine : c.machines) answers.sessions.push_back({server, L"compta", machine});
    answers.sessions.push_back({server, L"marie", L"PC-3"});
    win32test::NetScript script(t.Path("net"), answers);
    script.SetInThisProcess();

    Scan r = RunHere(t, {"--check", folder});
    EXPECT_EQ(r.status, 1u) << r.err;
    EXPECT_EQ(r.err, "dravell-scan: would keep " + held + ": " + c.named + "\n" + (c.said ? c.said : "") + kChecked);
    // What the server was asked is the file as it knows it.
    if (c.mode == "answer" && c.shareKnown) {
      std::vector<std::string> log = script.LogLines();
      EXPECT_GE(CountOf(log, "NetFileEnum "), 1u) << r.err;
      EXPECT_EQ(CountOf(log, "NetFileEnum "), CountOf(log, "base=" + onServer + " ")) << r.err;
    }
    if (c.reached == Reached::ThroughTheDrive) {
      EXPECT_EQ(CountOf(script.LogLines(), "WNetGetUniversalNameW path=" + held), 1u);
    }
  }
}

// In --json such a holder has its client and nothing of a process.
TEST(SmbClientsOnWindows, AClientInJsonHasNoPidProgramOrUser) {
  WinTree t;
  std::string held = t.File("PARADOX.LCK", "x");
  win32test::Holder holder(held);
  win32test::NetScript script(t.Path("net"), {{{".", "answer"}}, {}, {{".", L"compta", held}},
                                              {{".", L"compta", L"PC-7"}}, {}, false});
  script.SetInThisProcess();
  Scan r = RunHere(t, {"--check", "--json", t.root()});
  nlohmann::json row = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_FALSE(row.is_discarded()) << r.out;
  EXPECT_EQ(row["holders"], nlohmann::json::parse(R"([{"pid":null,"program":null,"user":null,
      "client_user":"compta","client_machine":"PC-7"}])"));
}

// Names a server sends are shown as Windows shows paths.
TEST(SmbClientsOnWindows, NamesFromTheServerAreShownAsPathsAre) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::wstring user, machine;
    std::string named;
  } cases[] = {{L"comp\x01ta", L"PC\xD800-7", "in use over SMB by comp" + fffd + "ta from PC" + fffd + "-7"},
               {std::wstring(200, L'u'), L"PC-7", "in use over SMB by " + std::string(200, 'u') + " from PC-7"},
               {L"compta", L"", "in use over SMB by compta"}};
  for (const Case& c : cases) {
    WinTree t;
    std::string held = t.File("PARADOX.LCK", "x");
    win32test::Holder holder(held);
    win32test::NetScript script(t.Path("net"), {{{".", "answer"}}, {}, {{".", c.user, held}},
                                                {{".", c.user, c.machine}}, {}, false});
    script.SetInThisProcess();
    Scan r = RunHere(t, {"--check", t.root()});
    EXPECT_EQ(r.err, "dravell-scan: would keep " + held + ": " + c.named + "\n" + kChecked);
  }
}

// A server that never answers, with five held files on it: one limit in
// all, asked once, said once. The limit passes only once it was asked.
TEST(SmbClientsOnWindows, AServerThatNeverAnswersCostsOneLimitARun) {
  WinTree t;
  InTheShare share;
  std::vector<std::unique_ptr<win32test::Holder>> holders;
  for (int i = 0; i < 5; ++i)
    holders.push_back(std::make_unique<win32test::Holder>(share.File("d" + std::to_string(i) + "\\PARADOX.LCK")));
  win32test::NetScript script(t.Path("net"), {{{kServer, "never"}}, {{kServer, "DONNEES", kServerFolder}}, {},
                                              {}, {}, false});
  script.SetInThisProcess();
  Scan r = RunHere(t, {"--check", share.unc}, [&] { return CountOf(script.LogLines(), "-> never") > 0; });
  EXPECT_EQ(r.status, 1u) << r.err;
  std::string late = std::string("dravell-scan: \\\\") + kServer +
                     " did not say in time which clients hold its files; it is not asked again in this run\n";
  EXPECT_EQ(Count(r.err, late), 1u) << r.err;
  EXPECT_EQ(Count(r.err, ": in use by another process\n"), 5u) << r.err;
  std::vector<std::string> log = script.LogLines();
  EXPECT_EQ(CountOf(log, std::string("server=\\\\") + kServer), 1u);
  EXPECT_EQ(CountOf(log, "-> never"), 1u) << "a limit that held only because nothing was asked proves nothing";
}

// Under Wine's own netapi32 and mpr (the program beside no stand-in): the
// plain reason.
TEST(SmbClientsOnWindows, WinesOwnNameNoClient) {
  WinTree t;
  InTheShare share;
  win32test::Holder holder(share.File("PARADOX.LCK"));
  win32test::NetScript script(t.Path("net"), {{{kServer, "answer"}}, {{kServer, "DONNEES", kServerFolder}},
                                              {{kServer, L"compta", share.OnServer("PARADOX.LCK")}},
                                              {{kServer, L"compta", L"PC-7"}},
                                              {{"N:", std::string("\\\\") + kServer + "\\DONNEES"}}, false});
  script.SetInThisProcess();
  for (const std::string& folder : {share.unc, share.drive}) {
    Scan r = RunScan(t, {"--check", folder});
    EXPECT_EQ(Count(r.err, "dravell-scan: would keep " + folder + "\\PARADOX.LCK: in use by another process\n"), 1u)
        << r.err;
  }
  EXPECT_TRUE(script.LogLines().empty()) << "a stand-in was asked";
}

}  // namespace
}  // namespace dravell
