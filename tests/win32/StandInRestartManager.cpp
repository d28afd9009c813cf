// A stand-in for Windows' Restart Manager (rstrtmgr.dll) for the tests
// under Wine, whose own is a stub that names no holder. Wine loads a native
// rstrtmgr.dll from the program's folder before its own, so this one,
// built beside the suites, answers instead: from the script that
// DRAVELL_RM_SCRIPT names (tests/win32/RestartManagerScript.h writes them),
// logging every call. Without that variable it answers as Wine's stub.
//
// Script, UTF-8, one "key=value" a line, read again at every RmStartSession:
//   log=C:\...\log.txt     where each call appends its line
//   mode=answer            or refuse (5), fail (29), never (blocks for
//                          good), leave (0, out-parameters untouched)
//   grow=1                 the first RmGetList of a session leaves the last
//                          holder out, as if it came after
//   held=PID START NAME PATH   PATH (the rest of the line) is held by PID;
//                          START is real, other (real + 1 s) or FILETIME
//                          ticks; NAME the application name as UTF-16 code
//                          units, 4 hex digits each, or "-" for none.
// The log: a line a call, "RmGetList session=1 capacity=0 -> 234 needed=2",
// its arguments, then what it returned and what it wrote.

#include <windows.h>
#include <restartmanager.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/win32/StandInDll.h"

namespace {

using namespace dravell::standin;

enum class Mode { kAnswer, kRefuse, kFail, kNever, kLeave };
enum class Start { kReal, kOther, kGiven };

struct Held {
  DWORD pid = 0;
  Start start = Start::kReal;
  ULONGLONG ticks = 0;  // for kGiven
  std::wstring appName;
  std::wstring path;
};

struct Script {
  std::wstring log;
  Mode mode = Mode::kAnswer;
  bool grow = false;
  std::vector<Held> held;
};

struct Session {
  Script script;
  std::vector<std::wstring> files;
  int answers = 0;  // RmGetList calls answered so far, for grow
  bool ended = false;
};

constexpr DWORD kStubHandle = 0xDEADBEEF;  // what Wine's stub hands out

SRWLOCK lock = SRWLOCK_INIT;
std::map<DWORD, Session> sessions;  // kept once ended: the handle stays bad
DWORD lastHandle = 0;

struct Locked {
  Locked() { ::AcquireSRWLockExclusive(&lock); }
  ~Locked() { ::ReleaseSRWLockExclusive(&lock); }
};

// The script's path; empty when the variable is not set (or set empty).
std::wstring ScriptPath() { return ScriptPathIn(L"DRAVELL_RM_SCRIPT"); }

// "PID START NAME PATH"; the path is the rest of the line, spaces and all.
bool ParseHeld(const std::string& value, Held& h) {
  size_t a = value.find(' ');
  size_t b = a == std::string::npos ? a : value.find(' ', a + 1);
  size_t c = b == std::string::npos ? b : value.find(' ', b + 1);
  if (c == std::string::npos || c + 1 >= value.size()) return false;
  char* end = nullptr;
  std::string pid = value.substr(0, a), start = value.substr(a + 1, b - a - 1);
  h.pid = std::strtoul(pid.c_str(), &end, 10);
  if (pid.empty() || *end != '\0') return false;
  if (start == "real") {
    h.start = Start::kReal;
  } else if (start == "other") {
    h.start = Start::kOther;
  } else {
    h.start = Start::kGiven;
    h.ticks = std::strtoull(start.c_str(), &end, 10);
    if (start.empty() || *end != '\0' || start[0] == '-') return false;
  }
  h.path = Widen(value.substr(c + 1));
  return ParseHex(value.substr(b + 1, c - b - 1), h.appName);
}

// 0, ERROR_FILE_NOT_FOUND when the script cannot be read, or
// ERROR_INVALID_DATA with the first line not understood in badLine.
DWORD ReadScript(const std::wstring& path, Script& script, int& badLine) {
  std::string text;
  if (!ReadAll(path, text)) return ERROR_FILE_NOT_FOUND;
  badLine = ForEachScriptLine(text, [&](const std::string& key, const std::string& value) {
    if (key == "log") {
      script.log = Widen(value);
    } else if (key == "mode") {
      static const std::map<std::string, Mode> modes = {{"answer", Mode::kAnswer}, {"refuse", Mode::kRefuse},
                                                         {"fail", Mode::kFail},     {"never", Mode::kNever},
                                                         {"leave", Mode::kLeave}};
      auto m = modes.find(value);
      if (m == modes.end()) return false;
      script.mode = m->second;
    } else if (key == "grow") {
      if (value != "0" && value != "1") return false;
      script.grow = value == "1";
    } else if (key == "held") {
      Held h;
      if (!ParseHeld(value, h)) return false;
      script.held.push_back(h);
    } else {
      return false;
    }
    return true;
  });
  return badLine == 0 ? 0 : ERROR_INVALID_DATA;
}

// The live scripted session a handle names. Otherwise null, with what to
// answer in status: 0, as Wine's stub, while no script is set and the
// handle was never a scripted session's; else ERROR_INVALID_HANDLE, logged.
Session* Find(DWORD handle, const std::string& call, DWORD& status) {
  auto s = sessions.find(handle);
  if (s != sessions.end() && !s->second.ended) return &s->second;
  Script script;
  if (s != sessions.end()) {
    script = s->second.script;
  } else {
    std::wstring path = ScriptPath();
    if (path.empty()) {
      status = ERROR_SUCCESS;
      return nullptr;
    }
    int badLine;
    ReadScript(path, script, badLine);
  }
  status = Logged(script.log, call, ERROR_INVALID_HANDLE, "bad session");
  return nullptr;
}

ULONGLONG StartTicks(const Held& h) {
  if (h.start == Start::kGiven) return h.ticks;
  ULONGLONG ticks = 0;
  if (HANDLE p = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, h.pid)) {
    FILETIME created, exited, kernel, user;
    if (::GetProcessTimes(p, &created, &exited, &kernel, &user))
      ticks = static_cast<ULONGLONG>(created.dwHighDateTime) << 32 | created.dwLowDateTime;
    ::CloseHandle(p);
  }
  return h.start == Start::kOther ? ticks + 10000000 : ticks;
}

}  // namespace

extern "C" {

DWORD WINAPI RmStartSession(DWORD* pSessionHandle, DWORD dwSessionFlags, WCHAR strSessionKey[]) {
  (void)dwSessionFlags;  // reserved
  std::wstring path = ScriptPath();
  if (path.empty()) {
    if (pSessionHandle) *pSessionHandle = kStubHandle;
    return ERROR_SUCCESS;
  }
  Script script;
  int badLine = 0;
  if (DWORD status = ReadScript(path, script, badLine))
    return Logged(script.log, "RmStartSession", status, badLine ? "bad script line " + std::to_string(badLine) : "");
  if (!pSessionHandle || !strSessionKey) return Logged(script.log, "RmStartSession", ERROR_BAD_ARGUMENTS, "bad arguments");
  Locked locked;
  DWORD handle = ++lastHandle;
  sessions[handle].script = script;
  *pSessionHandle = handle;
  // Unique enough for tests: the process, the session and a moment.
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  char key[CCH_RM_SESSION_KEY + 1];
  std::snprintf(key, sizeof key, "%08lX%08lX%016llX", ::GetCurrentProcessId(), handle,
                static_cast<unsigned long long>(now.QuadPart));
  for (size_t i = 0; i <= CCH_RM_SESSION_KEY; ++i) strSessionKey[i] = static_cast<unsigned char>(key[i]);
  return Logged(script.log, "RmStartSession", ERROR_SUCCESS, "session=" + std::to_string(handle));
}

DWORD WINAPI RmEndSession(DWORD dwSessionHandle) {
  std::string call = "RmEndSession session=" + std::to_string(dwSessionHandle);
  Locked locked;
  DWORD status;
  Session* s = Find(dwSessionHandle, call, status);
  if (!s) return status;
  s->ended = true;
  return Logged(s->script.log, call, ERROR_SUCCESS);
}

DWORD WINAPI RmRegisterResources(DWORD dwSessionHandle, UINT nFiles, LPCWSTR rgsFileNames[], UINT nApplications,
                                 RM_UNIQUE_PROCESS rgApplications[], UINT nServices, LPCWSTR rgsServiceNames[]) {
  std::string call = "RmRegisterResources session=" + std::to_string(dwSessionHandle) + " files=" + std::to_string(nFiles);
  bool bad = (nFiles > 0 && !rgsFileNames) || (nApplications > 0 && !rgApplications) || (nServices > 0 && !rgsServiceNames);
  for (UINT i = 0; rgsFileNames && i < nFiles; ++i) {
    call += " path=" + (rgsFileNames[i] ? Narrow(rgsFileNames[i]) : "null");
    bad = bad || !rgsFileNames[i];
  }
  Locked locked;
  DWORD status;
  Session* s = Find(dwSessionHandle, call, status);
  if (!s) return status;
  if (bad) return Logged(s->script.log, call, ERROR_BAD_ARGUMENTS, "bad arguments");
  for (UINT i = 0; i < nFiles; ++i) s->files.push_back(rgsFileNames[i]);
  return Logged(s->script.log, call, ERROR_SUCCESS);
}

DWORD WINAPI RmGetList(DWORD dwSessionHandle, UINT* pnProcInfoNeeded, UINT* pnProcInfo, RM_PROCESS_INFO rgAffectedApps[],
                       LPDWORD lpdwRebootReasons) {
  std::string call = "RmGetList session=" + std::to_string(dwSessionHandle) +
                     " capacity=" + (pnProcInfo ? std::to_string(*pnProcInfo) : "null");
  std::wstring neverLog;
  {
    Locked locked;
    DWORD status;
    Session* s = Find(dwSessionHandle, call, status);
    if (!s) {
      if (status == ERROR_SUCCESS) {  // as Wine's: an empty list, null pointers passed over
        if (pnProcInfoNeeded) *pnProcInfoNeeded = 0;
        if (pnProcInfo) *pnProcInfo = 0;
      }
      return status;
    }
    const Script& script = s->script;
    if (!pnProcInfoNeeded || !pnProcInfo || !lpdwRebootReasons || (*pnProcInfo > 0 && !rgAffectedApps))
      return Logged(script.log, call, ERROR_BAD_ARGUMENTS, "bad arguments");
    switch (script.mode) {
      case Mode::kRefuse: return Logged(script.log, call, ERROR_ACCESS_DENIED);
      case Mode::kFail: return Logged(script.log, call, ERROR_WRITE_FAULT);
      case Mode::kLeave: return Logged(script.log, call, ERROR_SUCCESS, "left");
      case Mode::kNever:
        neverLog = script.log;
        break;
      case Mode::kAnswer: {
        std::vector<const Held*> found;
        for (const Held& h : script.held)
          for (const std::wstring& f : s->files)
            if (h.path == f) {
              found.push_back(&h);
              break;
            }
        if (script.grow && s->answers == 0 && !found.empty()) found.pop_back();
        ++s->answers;
        UINT n = static_cast<UINT>(found.size());
        *pnProcInfoNeeded = n;
        if (*pnProcInfo < n) {
          *pnProcInfo = 0;
          return Logged(script.log, call, ERROR_MORE_DATA, "needed=" + std::to_string(n));
        }
        for (UINT i = 0; i < n; ++i) {
          RM_PROCESS_INFO& info = rgAffectedApps[i];
          info = RM_PROCESS_INFO{};
          ULONGLONG ticks = StartTicks(*found[i]);
          info.Process.dwProcessId = found[i]->pid;
          info.Process.ProcessStartTime.dwLowDateTime = static_cast<DWORD>(ticks);
          info.Process.ProcessStartTime.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
          found[i]->appName.copy(info.strAppName, CCH_RM_MAX_APP_NAME);
          info.ApplicationType = RmUnknownApp;
          info.AppStatus = RmStatusRunning;
          info.TSSessionId = 0;
          info.bRestartable = FALSE;
        }
        *pnProcInfo = n;
        *lpdwRebootReasons = RmRebootReasonNone;
        return Logged(script.log, call, ERROR_SUCCESS, "filled=" + std::to_string(n) + " needed=" + std::to_string(n));
      }
    }
  }
  // Outside the lock, so that other calls, other threads' included, go on.
  return Never(neverLog, call);
}

}  // extern "C"
