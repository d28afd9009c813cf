#pragma once
// What the stand-ins for netapi32.dll (StandInNetapi.cpp) and mpr.dll
// (StandInMpr.cpp) share: the script that DRAVELL_NET_SCRIPT names, read
// again at every call (tests/win32/NetScript.h writes them), and the log
// both append to. Each DLL is its one source file and this header, and
// needs Windows' own DLLs only.
//
// Script, UTF-8, one "key=value" a line:
//   log=C:\...\log.txt        where each call appends its line
//   server=NAME MODE          how \\NAME answers ("." is this machine: a
//                             null or empty server name): answer, refuse
//                             (5), never (blocks for good) or stub (as
//                             Wine's). A server no line names: 53. One
//                             named only by the lines below answers.
//   share=NAME SHARE FOLDER   \\NAME\SHARE is FOLDER on the server
//   open=NAME USER PATH       USER has PATH open on \\NAME
//   session=NAME USER MACHINE USER is connected to \\NAME from \\MACHINE
//   drive=X: \\SERVER\SHARE   the network drive X: is that share
//   mpr=never                 WNetGetUniversalNameW blocks for good
// FOLDER, PATH and the share are the rest of the line; USER and MACHINE
// are UTF-16 code units, 4 hex digits each, or "-" for an empty name.
// A server may be written with its "\\" or without. Names and paths
// compare without regard to case. While a line is not understood, each
// call but a free returns 13 (ERROR_INVALID_DATA), logged "bad script
// line N".
//
// The log: a line a call, its arguments, then what it returned and what
// it wrote: "NetShareGetInfo server=\\SRV share=DONNEES level=2 -> 0
// path=D:\DATA". A null string is written null; a control character or
// an unpaired surrogate \uXXXX, so that a line stays one line.

#include <windows.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/win32/StandInDll.h"

namespace dravell::standin {

enum class Mode { kAnswer, kRefuse, kNever, kStub };

struct Server {
  std::wstring name;  // without the leading "\\"
  Mode mode = Mode::kAnswer;
};
struct Share {
  std::wstring server, name, folder;
};
struct Open {
  std::wstring server, user, path;
};
struct Session {
  std::wstring server, user, machine;  // machine without the leading "\\"
};
struct Drive {
  wchar_t letter = 0;
  std::wstring unc;
};

struct Script {
  std::wstring log;
  std::vector<Server> servers;  // every server a line names
  std::vector<Share> shares;
  std::vector<Open> opens;
  std::vector<Session> sessions;
  std::vector<Drive> drives;
  bool mprNever = false;
};

inline std::string LogText(const wchar_t* text) {
  if (!text) return "null";
  std::string out;
  std::wstring run;
  for (const wchar_t* u = text; *u; ++u) {
    bool high = *u >= 0xD800 && *u <= 0xDBFF, low = *u >= 0xDC00 && *u <= 0xDFFF;
    if (high && u[1] >= 0xDC00 && u[1] <= 0xDFFF) {
      run += *u++;
      run += *u;
    } else if (*u < 0x20 || *u == 0x7F || high || low) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(*u));
      out += Narrow(run) + escape;
      run.clear();
    } else {
      run += *u;
    }
  }
  return out + Narrow(run);
}
inline std::string LogText(const std::wstring& text) { return LogText(text.c_str()); }

inline bool SameName(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

inline bool BeginsWith(const std::wstring& text, const std::wstring& start) {
  return text.size() >= start.size() && SameName(text.substr(0, start.size()), start);
}

// A server as a call or the script names it: "." for this machine, else
// without "\\".
inline std::wstring ServerName(const wchar_t* name) {
  if (!name || !*name) return L".";
  std::wstring s = name;
  return s.rfind(L"\\\\", 0) == 0 ? s.substr(2) : s;
}

// The script's path; empty when the variable is not set (or set empty).
inline std::wstring ScriptPath() { return ScriptPathIn(L"DRAVELL_NET_SCRIPT"); }

// The first count - 1 words of value, then the rest of it, none empty.
inline bool Split(const std::string& value, size_t count, std::vector<std::string>& fields) {
  size_t at = 0;
  for (size_t i = 0; i + 1 < count; ++i) {
    size_t space = value.find(' ', at);
    if (space == std::string::npos || space == at) return false;
    fields.push_back(value.substr(at, space - at));
    at = space + 1;
  }
  if (at >= value.size()) return false;
  fields.push_back(value.substr(at));
  return true;
}

inline Server& Named(Script& script, const std::wstring& name) {
  for (Server& s : script.servers)
    if (SameName(s.name, name)) return s;
  script.servers.push_back({name, Mode::kAnswer});
  return script.servers.back();
}

inline const Server* FindServer(const Script& script, const wchar_t* name) {
  std::wstring wanted = ServerName(name);
  for (const Server& s : script.servers)
    if (SameName(s.name, wanted)) return &s;
  return nullptr;
}

inline bool ParseLine(const std::string& key, const std::string& value, Script& script) {
  std::vector<std::string> f;
  if (key == "log") {
    script.log = Widen(value);
  } else if (key == "server") {
    static const std::map<std::string, Mode> modes = {
        {"answer", Mode::kAnswer}, {"refuse", Mode::kRefuse}, {"never", Mode::kNever}, {"stub", Mode::kStub}};
    if (!Split(value, 2, f)) return false;
    auto m = modes.find(f[1]);
    if (m == modes.end()) return false;
    Named(script, ServerName(Widen(f[0]).c_str())).mode = m->second;
  } else if (key == "share") {
    if (!Split(value, 3, f)) return false;
    script.shares.push_back({ServerName(Widen(f[0]).c_str()), Widen(f[1]), Widen(f[2])});
    Named(script, script.shares.back().server);
  } else if (key == "open") {
    Open o;
    if (!Split(value, 3, f) || !ParseHex(f[1], o.user)) return false;
    o.server = ServerName(Widen(f[0]).c_str());
    o.path = Widen(f[2]);
    script.opens.push_back(o);
    Named(script, o.server);
  } else if (key == "session") {
    Session s;
    if (!Split(value, 3, f) || !ParseHex(f[1], s.user) || !ParseHex(f[2], s.machine)) return false;
    s.server = ServerName(Widen(f[0]).c_str());
    script.sessions.push_back(s);
    Named(script, s.server);
  } else if (key == "drive") {
    if (!Split(value, 2, f) || f[0].size() != 2 || f[0][1] != ':') return false;
    char letter = static_cast<char>(f[0][0] & ~0x20);  // upper case
    if (letter < 'A' || letter > 'Z') return false;
    script.drives.push_back({static_cast<wchar_t>(letter), Widen(f[1])});
  } else if (key == "mpr") {
    if (value != "never") return false;
    script.mprNever = true;
  } else {
    return false;
  }
  return true;
}

// 0, ERROR_FILE_NOT_FOUND when the script cannot be read, or
// ERROR_INVALID_DATA with the first line not understood in badLine.
inline DWORD ReadScript(const std::wstring& path, Script& script, int& badLine) {
  std::string text;
  badLine = 0;
  if (!ReadAll(path, text)) return ERROR_FILE_NOT_FOUND;
  badLine = ForEachScriptLine(text, [&](const std::string& key, const std::string& value) {
    return ParseLine(key, value, script);
  });
  return badLine == 0 ? 0 : ERROR_INVALID_DATA;
}

// The script a call answers from, true once read; false with the status
// to return (logged) when it cannot be. Called only with the variable set.
inline bool Load(const std::wstring& path, const std::string& call, Script& script, DWORD& status) {
  int badLine = 0;
  status = ReadScript(path, script, badLine);
  if (status != 0)
    Logged(script.log, call, status, badLine ? "bad script line " + std::to_string(badLine) : "no script");
  return status == 0;
}

}  // namespace dravell::standin
