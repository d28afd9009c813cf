// A stand-in for netapi32.dll for the tests under Wine, whose own lists no
// open file, no session and no share. Beside the suites, it answers
// instead (Wine prefers its own unless WINEDLLOVERRIDES says
// netapi32=n,b, as scripts/test-windows.sh does), as a file server would:
// from the script that DRAVELL_NET_SCRIPT names (StandInNet.h tells its
// form), logging every call. Without that variable it answers as Wine's
// stubs, touching nothing it is handed: NetFileEnum 50, NetSessionEnum 0,
// NetShareGetInfo 2310.
//
// As Windows', every buffer it hands out is one allocation, the strings
// inside it, for NetApiBufferFree; here each is remembered, so that a
// pointer freed twice, or never handed out, is logged "not ours". The
// arguments are checked before the server is asked, as Windows checks
// them before it goes to the network. Enumerations give every entry at
// once for MAX_PREFERRED_LENGTH and otherwise one a call, ERROR_MORE_DATA
// while some are left, the resume handle saying where the next goes on;
// the total counts the entries from there on, as documented.

// clang-format off
#include <windows.h>
#include <lm.h>
// clang-format on

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/win32/StandInNet.h"

namespace {

using namespace dravell::standin;

SRWLOCK lock = SRWLOCK_INIT;
std::set<void*> handedOut;

struct Locked {
  Locked() { ::AcquireSRWLockExclusive(&lock); }
  ~Locked() { ::ReleaseSRWLockExclusive(&lock); }
};

BYTE* Allocate(size_t bytes) {
  auto* p = static_cast<BYTE*>(::HeapAlloc(::GetProcessHeap(), HEAP_ZERO_MEMORY, bytes));
  if (p) {
    Locked locked;
    handedOut.insert(p);
  }
  return p;
}

// Strings laid one after the other behind the entries.
struct Packer {
  wchar_t* next;
  wchar_t* Put(const std::wstring& s) {
    wchar_t* at = next;
    std::memcpy(at, s.c_str(), (s.size() + 1) * sizeof(wchar_t));
    next += s.size() + 1;
    return at;
  }
};

// One entry of a list, whichever its level: two strings and three numbers.
struct Entry {
  std::wstring first, second;
  DWORD a = 0, b = 0, c = 0;
};

std::string Number(DWORD n) { return std::to_string(n); }
std::string PrefMax(DWORD n) { return n == MAX_PREFERRED_LENGTH ? "max" : Number(n); }

// The entries from *resume on (a null resume: from the first), into one
// buffer of Info, each filled by fill.
template <typename Info, typename Resume, typename Fill>
DWORD Page(const std::vector<Entry>& entries, DWORD prefmaxlen, LPBYTE* bufptr, LPDWORD entriesread,
           LPDWORD totalentries, Resume* resume, Fill fill, std::string& detail) {
  size_t start = resume ? std::min<size_t>(*resume, entries.size()) : 0;
  size_t left = entries.size() - start;
  size_t count = prefmaxlen == MAX_PREFERRED_LENGTH ? left : std::min<size_t>(left, 1);
  size_t chars = 0;
  for (size_t i = start; i < start + count; ++i) chars += entries[i].first.size() + entries[i].second.size() + 2;
  BYTE* buffer = nullptr;
  if (count > 0) {
    buffer = Allocate(count * sizeof(Info) + chars * sizeof(wchar_t));
    if (!buffer) return ERROR_NOT_ENOUGH_MEMORY;
    Packer strings{reinterpret_cast<wchar_t*>(buffer + count * sizeof(Info))};
    for (size_t i = 0; i < count; ++i) fill(reinterpret_cast<Info*>(buffer)[i], entries[start + i], strings);
  }
  bool more = count < left;
  *bufptr = buffer;
  *entriesread = static_cast<DWORD>(count);
  *totalentries = static_cast<DWORD>(left);
  detail = "read=" + Number(*entriesread) + " total=" + Number(*totalentries);
  if (resume) {
    *resume = more ? static_cast<Resume>(start + count) : 0;
    detail += " resume=" + std::to_string(*resume);
  }
  return more ? ERROR_MORE_DATA : NERR_Success;
}

// How the server answers before the level is looked at: true to go on;
// false with the status to return, logged, and *bufptr null unless the
// server answers as Wine's stub would (stubStatus), touching nothing.
bool Reach(const Script& script, const wchar_t* servername, const std::string& call, DWORD stubStatus,
           LPBYTE* bufptr, DWORD& status) {
  const Server* server = FindServer(script, servername);
  if (server && server->mode == Mode::kAnswer) return true;
  if (server && server->mode == Mode::kNever) Never(script.log, call);  // does not return
  if (server && server->mode == Mode::kStub) {
    status = Logged(script.log, call, stubStatus, "stub");
  } else {
    *bufptr = nullptr;
    status = Logged(script.log, call, server ? ERROR_ACCESS_DENIED : ERROR_BAD_NETPATH);
  }
  return false;
}

}  // namespace

extern "C" {

NET_API_STATUS WINAPI NetFileEnum(LMSTR servername, LMSTR basepath, LMSTR username, DWORD level, LPBYTE* bufptr,
                                  DWORD prefmaxlen, LPDWORD entriesread, LPDWORD totalentries,
                                  PDWORD_PTR resume_handle) {
  std::wstring path = ScriptPath();
  if (path.empty()) return ERROR_NOT_SUPPORTED;
  std::string call = "NetFileEnum server=" + LogText(servername) + " base=" + LogText(basepath) +
                     " user=" + LogText(username) + " level=" + Number(level) + " prefmax=" + PrefMax(prefmaxlen) +
                     " resume=" + (resume_handle ? std::to_string(*resume_handle) : "null");
  Script script;
  DWORD status;
  if (!Load(path, call, script, status)) return status;
  if (!bufptr || !entriesread || !totalentries)
    return Logged(script.log, call, ERROR_INVALID_PARAMETER, "bad arguments");
  if (!Reach(script, servername, call, ERROR_NOT_SUPPORTED, bufptr, status)) return status;
  if (level != 3) {
    *bufptr = nullptr;
    return Logged(script.log, call, ERROR_INVALID_LEVEL);
  }
  std::wstring server = ServerName(servername), base = basepath ? basepath : L"", user = username ? username : L"";
  std::vector<Entry> found;
  DWORD id = 0;  // the server's own numbering of its opens, from 1
  for (const Open& o : script.opens) {
    if (!SameName(o.server, server)) continue;
    ++id;
    if (BeginsWith(o.path, base) && (user.empty() || SameName(o.user, user)))
      found.push_back({o.path, o.user, id, PERM_FILE_READ | PERM_FILE_WRITE, 0});
  }
  std::string detail;
  status = Page<FILE_INFO_3>(
      found, prefmaxlen, bufptr, entriesread, totalentries, resume_handle,
      [](FILE_INFO_3& info, const Entry& e, Packer& strings) {
        info.fi3_id = e.a;
        info.fi3_permissions = e.b;
        info.fi3_num_locks = e.c;
        info.fi3_pathname = strings.Put(e.first);
        info.fi3_username = strings.Put(e.second);
      },
      detail);
  return Logged(script.log, call, status, detail);
}

NET_API_STATUS WINAPI NetSessionEnum(LMSTR servername, LMSTR UncClientName, LMSTR username, DWORD level,
                                     LPBYTE* bufptr, DWORD prefmaxlen, LPDWORD entriesread, LPDWORD totalentries,
                                     LPDWORD resume_handle) {
  std::wstring path = ScriptPath();
  if (path.empty()) return NERR_Success;
  std::string call = "NetSessionEnum server=" + LogText(servername) + " client=" + LogText(UncClientName) +
                     " user=" + LogText(username) + " level=" + Number(level) + " prefmax=" + PrefMax(prefmaxlen) +
                     " resume=" + (resume_handle ? Number(*resume_handle) : "null");
  Script script;
  DWORD status;
  if (!Load(path, call, script, status)) return status;
  if (!bufptr || !entriesread || !totalentries)
    return Logged(script.log, call, ERROR_INVALID_PARAMETER, "bad arguments");
  if (!Reach(script, servername, call, NERR_Success, bufptr, status)) return status;
  if (level != 10) {
    *bufptr = nullptr;
    return Logged(script.log, call, ERROR_INVALID_LEVEL);
  }
  std::wstring server = ServerName(servername), user = username ? username : L"";
  std::wstring client = UncClientName && *UncClientName ? ServerName(UncClientName) : L"";
  std::vector<Entry> found;
  DWORD n = 0;
  for (const Session& s : script.sessions) {
    if (!SameName(s.server, server)) continue;
    ++n;  // connected for n minutes, idle for n seconds: plausible, and told apart
    if ((user.empty() || SameName(s.user, user)) && (client.empty() || SameName(s.machine, client)))
      found.push_back({L"\\\\" + s.machine, s.user, 60 * n, n});
  }
  std::string detail;
  status = Page<SESSION_INFO_10>(
      found, prefmaxlen, bufptr, entriesread, totalentries, resume_handle,
      [](SESSION_INFO_10& info, const Entry& e, Packer& strings) {
        info.sesi10_cname = strings.Put(e.first);
        info.sesi10_username = strings.Put(e.second);
        info.sesi10_time = e.a;
        info.sesi10_idle_time = e.b;
      },
      detail);
  return Logged(script.log, call, status, detail);
}

NET_API_STATUS WINAPI NetShareGetInfo(LMSTR servername, LMSTR netname, DWORD level, LPBYTE* bufptr) {
  std::wstring path = ScriptPath();
  if (path.empty()) return NERR_NetNameNotFound;
  std::string call = "NetShareGetInfo server=" + LogText(servername) + " share=" + LogText(netname) +
                     " level=" + Number(level);
  Script script;
  DWORD status;
  if (!Load(path, call, script, status)) return status;
  if (!netname || !bufptr) return Logged(script.log, call, ERROR_INVALID_PARAMETER, "bad arguments");
  if (!Reach(script, servername, call, NERR_NetNameNotFound, bufptr, status)) return status;
  *bufptr = nullptr;
  if (level != 2) return Logged(script.log, call, ERROR_INVALID_LEVEL);
  std::wstring server = ServerName(servername);
  for (const Share& s : script.shares) {
    if (!SameName(s.server, server) || !SameName(s.name, netname)) continue;
    size_t chars = s.name.size() + 1 + 1 + s.folder.size() + 1;  // the name, an empty remark, the folder
    BYTE* buffer = Allocate(sizeof(SHARE_INFO_2) + chars * sizeof(wchar_t));
    if (!buffer) return Logged(script.log, call, ERROR_NOT_ENOUGH_MEMORY);
    auto& info = *reinterpret_cast<SHARE_INFO_2*>(buffer);
    Packer strings{reinterpret_cast<wchar_t*>(buffer + sizeof(SHARE_INFO_2))};
    info.shi2_netname = strings.Put(s.name);
    info.shi2_type = STYPE_DISKTREE;
    info.shi2_remark = strings.Put(L"");
    info.shi2_permissions = ACCESS_ALL;
    info.shi2_max_uses = SHI_USES_UNLIMITED;
    info.shi2_current_uses = 0;
    info.shi2_path = strings.Put(s.folder);
    info.shi2_passwd = nullptr;
    *bufptr = buffer;
    return Logged(script.log, call, NERR_Success, "path=" + LogText(s.folder));
  }
  return Logged(script.log, call, NERR_NetNameNotFound);
}

NET_API_STATUS WINAPI NetApiBufferFree(LPVOID Buffer) {
  bool ours;
  {
    Locked locked;
    ours = handedOut.erase(Buffer) > 0;
  }
  if (ours) ::HeapFree(::GetProcessHeap(), 0, Buffer);
  std::wstring path = ScriptPath();
  if (path.empty()) return NERR_Success;  // as Wine's; what is not ours is left alone
  Script script;
  DWORD status;
  if (!Load(path, "NetApiBufferFree", script, status)) return ours || !Buffer ? NERR_Success : ERROR_INVALID_PARAMETER;
  if (!Buffer) return Logged(script.log, "NetApiBufferFree", NERR_Success, "null");
  if (!ours) return Logged(script.log, "NetApiBufferFree", ERROR_INVALID_PARAMETER, "not ours");
  return Logged(script.log, "NetApiBufferFree", NERR_Success);
}

}  // extern "C"
