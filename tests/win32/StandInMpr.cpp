// A stand-in for mpr.dll for the tests under Wine, whose own names no
// share behind a network drive's path. Beside the suites, it answers
// instead (when WINEDLLOVERRIDES says mpr=n,b, as scripts/test-windows.sh
// does), from the script that DRAVELL_NET_SCRIPT names (StandInNet.h
// tells its form, and the log it shares with the stand-in netapi32.dll).
// Without that variable it answers as Wine's own does for a file on a
// network drive: 2250 (ERROR_NOT_CONNECTED), 1222 for REMOTE_NAME_INFO_LEVEL,
// 87 for a level that does not exist, touching nothing it is handed.

// clang-format off
#include <windows.h>
#include <winnetwk.h>
// clang-format on

#include <cstring>
#include <string>

#include "tests/win32/StandInNet.h"

using namespace dravell::standin;

extern "C" {

DWORD WINAPI WNetGetUniversalNameW(LPCWSTR lpLocalPath, DWORD dwInfoLevel, LPVOID lpBuffer, LPDWORD lpBufferSize) {
  std::wstring path = ScriptPath();
  if (path.empty()) {
    if (dwInfoLevel == UNIVERSAL_NAME_INFO_LEVEL) return ERROR_NOT_CONNECTED;
    return dwInfoLevel == REMOTE_NAME_INFO_LEVEL ? ERROR_NO_NETWORK : ERROR_INVALID_PARAMETER;
  }
  std::string call = "WNetGetUniversalNameW path=" + LogText(lpLocalPath) + " level=" + std::to_string(dwInfoLevel) +
                     " size=" + (lpBufferSize ? std::to_string(*lpBufferSize) : "null");
  Script script;
  DWORD status;
  if (!Load(path, call, script, status)) return status;
  if (script.mprNever) Never(script.log, call);  // does not return
  // A null buffer is right only to ask for the size needed.
  if (!lpLocalPath || !lpBufferSize || (!lpBuffer && *lpBufferSize > 0))
    return Logged(script.log, call, ERROR_INVALID_PARAMETER, "bad arguments");
  if (dwInfoLevel != UNIVERSAL_NAME_INFO_LEVEL) return Logged(script.log, call, ERROR_INVALID_LEVEL);
  const Drive* drive = nullptr;
  if (lpLocalPath[0] && lpLocalPath[1] == L':')
    for (const Drive& d : script.drives)
      if ((lpLocalPath[0] & ~0x20) == d.letter) drive = &d;
  if (!drive) return Logged(script.log, call, ERROR_NOT_CONNECTED);
  // "N:\x\a.lck" is the share's "\x\a.lck", laid behind the structure in
  // the caller's buffer, which the structure points into.
  std::wstring name = drive->unc + (lpLocalPath + 2);
  DWORD needed = static_cast<DWORD>(sizeof(UNIVERSAL_NAME_INFOW) + (name.size() + 1) * sizeof(wchar_t));
  if (*lpBufferSize < needed) {
    *lpBufferSize = needed;
    return Logged(script.log, call, ERROR_MORE_DATA, "needed=" + std::to_string(needed));
  }
  auto* info = static_cast<UNIVERSAL_NAME_INFOW*>(lpBuffer);
  info->lpUniversalName = reinterpret_cast<wchar_t*>(info + 1);
  std::memcpy(info->lpUniversalName, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
  return Logged(script.log, call, NO_ERROR, "name=" + LogText(name));
}

}  // extern "C"
