#pragma once
// What the stand-in DLLs for the tests under Wine share (the Restart
// Manager's, netapi32's, mpr's): text both ways, their script's reading,
// and their log. Each DLL is its own source file and needs Windows' own
// DLLs only.

#include <windows.h>

#include <string>

namespace dravell::standin {

inline std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(n, L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// Well-formed UTF-16 to UTF-8; the log's escapes keep what is not.
inline std::string Narrow(const std::wstring& utf16) {
  if (utf16.empty()) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// The script's path, from the variable that names it; empty when it is
// not set (or set empty).
inline std::wstring ScriptPathIn(const wchar_t* variable) {
  wchar_t buffer[4096];
  DWORD n = ::GetEnvironmentVariableW(variable, buffer, ARRAYSIZE(buffer));
  return n > 0 && n < ARRAYSIZE(buffer) ? std::wstring(buffer, n) : std::wstring();
}

inline bool ReadAll(const std::wstring& path, std::string& text) {
  HANDLE f = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  char chunk[4096];
  DWORD got = 0;
  bool ok;
  while ((ok = ::ReadFile(f, chunk, sizeof chunk, &got, nullptr)) && got > 0) text.append(chunk, got);
  ::CloseHandle(f);
  return ok;
}

// UTF-16 units written as 4 hex digits each, "-" for none.
inline bool ParseHex(const std::string& hex, std::wstring& out) {
  if (hex == "-") return true;
  if (hex.empty() || hex.size() % 4 != 0 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return false;
  for (size_t i = 0; i < hex.size(); i += 4)
    out.push_back(static_cast<wchar_t>(std::stoul(hex.substr(i, 4), nullptr, 16)));
  return true;
}

// Calls line(key, value) for each "key=value" line of a script (a BOM,
// "\r\n" and blank lines let be); the number of the first line it did not
// take, or of one with no "=", else 0.
template <typename Line>
int ForEachScriptLine(std::string text, Line line) {
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  int bad = 0;
  size_t at = 0;
  for (int number = 1; at < text.size(); ++number) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string one = text.substr(at, end - at);
    at = end + 1;
    if (!one.empty() && one.back() == '\r') one.pop_back();
    if (one.empty()) continue;
    size_t eq = one.find('=');
    bool taken = eq != std::string::npos && line(one.substr(0, eq), one.substr(eq + 1));
    if (!taken && bad == 0) bad = number;
  }
  return bad;
}

// One line, appended and on disk before the call goes on: several
// processes may write to the same log, and a test reads it meanwhile.
// Wine 8.0 appends at the end it finds when the write begins, so two
// processes appending at once overwrite each other's lines: one mutex,
// for every process of the session and every stand-in, takes them in turn.
inline void Log(const std::wstring& file, const std::string& line) {
  if (file.empty()) return;
  HANDLE turn = ::CreateMutexW(nullptr, FALSE, L"Local\\dravell-stand-in-log");
  if (turn) ::WaitForSingleObject(turn, INFINITE);  // abandoned by a killed process: ours all the same
  HANDLE f = ::CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f != INVALID_HANDLE_VALUE) {
    std::string text = line + "\n";
    DWORD written = 0;
    ::WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::FlushFileBuffers(f);
    ::CloseHandle(f);
  }
  if (turn) {
    ::ReleaseMutex(turn);
    ::CloseHandle(turn);
  }
}

inline DWORD Logged(const std::wstring& file, const std::string& call, DWORD status, const std::string& detail = "") {
  Log(file, call + " -> " + std::to_string(status) + (detail.empty() ? "" : " " + detail));
  return status;
}

// Logs the call as one that never returns, and never returns: the caller
// holds no lock, so that other calls, other threads' included, go on.
inline DWORD Never(const std::wstring& file, const std::string& call) {
  Log(file, call + " -> never");
  HANDLE never = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);  // nobody sets it
  ::WaitForSingleObject(never, INFINITE);
  ::Sleep(INFINITE);  // should the event not have been made
  return ERROR_SUCCESS;
}

}  // namespace dravell::standin
