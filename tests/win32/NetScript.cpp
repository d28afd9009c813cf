#include "tests/win32/NetScript.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/win32/WideText.h"
#include "tests/win32/StandInNet.h"

namespace fs = std::filesystem;

namespace dravell::win32test {
namespace {

const wchar_t kVariable[] = L"DRAVELL_NET_SCRIPT";

std::string Hex(const std::wstring& units) {
  if (units.empty()) return "-";
  std::string hex;
  for (wchar_t u : units) {
    char four[5];
    std::snprintf(four, sizeof four, "%04X", static_cast<unsigned>(static_cast<uint16_t>(u)));
    hex += four;
  }
  return hex;
}

std::string ReadShared(const std::string& path) {
  HANDLE f = ::CreateFileW(WidenPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  std::string text;
  if (f == INVALID_HANDLE_VALUE) return text;
  char chunk[4096];
  DWORD got = 0;
  while (::ReadFile(f, chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
  ::CloseHandle(f);
  return text;
}

bool SameName(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

std::wstring NameOf(const std::wstring& entry) {
  return entry.substr(0, entry.find(L'=', 1));  // "=C:=C:\x" is named "=C:"
}

// A word of a line: the stand-ins split at spaces, and lines at line ends.
const std::string& Word(const std::string& word) {
  if (word.empty() || word.find_first_of(" \r\n") != std::string::npos)
    throw std::invalid_argument("not one word of the net script: \"" + word + "\"");
  return word;
}

const std::string& Rest(const std::string& rest) {
  if (rest.empty() || rest.find_first_of("\r\n") != std::string::npos)
    throw std::invalid_argument("not the end of a line of the net script: \"" + rest + "\"");
  return rest;
}

}  // namespace

NetScript::NetScript(const std::string& folder, const NetAnswers& answers)
    : script_(folder + "\\net-script.txt"), log_(folder + "\\net-log.txt") {
  fs::create_directories(WidenPath(folder));
  ::DeleteFileW(WidenPath(log_).c_str());
  Write(answers);
}

NetScript::~NetScript() {
  if (set_) ::SetEnvironmentVariableW(kVariable, nullptr);
}

void NetScript::Write(const NetAnswers& answers) {
  std::string text = "log=" + log_ + "\n";
  for (const NetServer& s : answers.servers) text += "server=" + Word(s.name) + " " + Word(s.mode) + "\n";
  for (const NetShare& s : answers.shares)
    text += "share=" + Word(s.server) + " " + Word(s.share) + " " + Rest(s.folder) + "\n";
  for (const NetOpen& o : answers.opens)
    text += "open=" + Word(o.server) + " " + Hex(o.user) + " " + Rest(o.path) + "\n";
  for (const NetSession& s : answers.sessions)
    text += "session=" + Word(s.server) + " " + Hex(s.user) + " " + Hex(s.machine) + "\n";
  for (const NetDrive& d : answers.drives) text += "drive=" + Word(d.letter) + " " + Rest(d.share) + "\n";
  if (answers.mprNever) text += "mpr=never\n";
  // Written aside and moved over the old one: a call made meanwhile reads
  // either script whole.
  std::string aside = script_ + ".new";
  std::ofstream(fs::path(WidenPath(aside)), std::ios::binary) << text;
  if (!::MoveFileExW(WidenPath(aside).c_str(), WidenPath(script_).c_str(), MOVEFILE_REPLACE_EXISTING))
    throw std::runtime_error("could not write " + script_);
}

std::wstring NetScript::Variable() const { return std::wstring(kVariable) + L"=" + Widen(script_); }

std::wstring NetScript::EnvironmentBlock() const {
  std::vector<std::wstring> entries{Variable()};
  if (wchar_t* all = ::GetEnvironmentStringsW()) {
    for (const wchar_t* e = all; *e; e += wcslen(e) + 1)
      if (!SameName(NameOf(e), kVariable)) entries.emplace_back(e);
    ::FreeEnvironmentStringsW(all);
  }
  std::sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(NameOf(a).c_str(), -1, NameOf(b).c_str(), -1, TRUE) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const std::wstring& e : entries) block += e + L'\0';
  return block + L'\0';
}

void NetScript::SetInThisProcess() {
  if (!::SetEnvironmentVariableW(kVariable, Widen(script_).c_str()))
    throw std::runtime_error("could not set DRAVELL_NET_SCRIPT");
  set_ = true;
}

std::vector<std::string> NetScript::LogLines() const {
  std::string text = ReadShared(log_);
  std::vector<std::string> lines;
  for (size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

bool NetScript::WaitForLogLine(const std::string& text, DWORD limitMs) const {
  ULONGLONG deadline = ::GetTickCount64() + limitMs;
  for (;;) {
    for (const std::string& line : LogLines())
      if (line.find(text) != std::string::npos) return true;
    if (::GetTickCount64() >= deadline) return false;
    ::Sleep(10);  // a poll, not a wait long enough for anything
  }
}

std::string TestShareOnZ() {
  wchar_t folder[MAX_PATH];
  DWORD n = ::GetEnvironmentVariableW(L"DRAVELL_TEST_SHARE", folder, ARRAYSIZE(folder));
  if (n == 0 || n >= ARRAYSIZE(folder)) return "";
  std::string z = "Z:" + Narrow(std::wstring(folder, n));
  std::replace(z.begin(), z.end(), '/', '\\');
  return z;
}

std::string NetLogText(const std::wstring& name) { return standin::LogText(name); }

}  // namespace dravell::win32test
