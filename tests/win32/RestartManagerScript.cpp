#include "tests/win32/RestartManagerScript.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/win32/WideText.h"

namespace fs = std::filesystem;

namespace dravell::win32test {
namespace {

const wchar_t kVariable[] = L"DRAVELL_RM_SCRIPT";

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

}  // namespace

StandInScript::StandInScript(const std::string& folder, const StandInAnswers& answers)
    : script_(folder + "\\restart-manager-script.txt"), log_(folder + "\\restart-manager-log.txt") {
  fs::create_directories(WidenPath(folder));
  ::DeleteFileW(WidenPath(log_).c_str());
  Write(answers);
}

StandInScript::~StandInScript() {
  if (set_) ::SetEnvironmentVariableW(kVariable, nullptr);
}

void StandInScript::Write(const StandInAnswers& answers) {
  std::string text = "log=" + log_ + "\nmode=" + answers.mode + "\ngrow=" + (answers.grow ? "1" : "0") + "\n";
  for (const HeldBy& h : answers.held) {
    if (h.path.find_first_of("\r\n") != std::string::npos) throw std::invalid_argument("a held path on two lines");
    text += "held=" + std::to_string(h.pid) + " " + h.start + " " + Hex(h.appName) + " " + h.path + "\n";
  }
  // Written aside and moved over the old one: a session starting meanwhile
  // reads either script whole.
  std::string aside = script_ + ".new";
  std::ofstream(fs::path(WidenPath(aside)), std::ios::binary) << text;
  if (!::MoveFileExW(WidenPath(aside).c_str(), WidenPath(script_).c_str(), MOVEFILE_REPLACE_EXISTING))
    throw std::runtime_error("could not write " + script_);
}

std::wstring StandInScript::Variable() const { return std::wstring(kVariable) + L"=" + Widen(script_); }

std::wstring StandInScript::EnvironmentBlock() const {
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

void StandInScript::SetInThisProcess() {
  if (!::SetEnvironmentVariableW(kVariable, Widen(script_).c_str()))
    throw std::runtime_error("could not set DRAVELL_RM_SCRIPT");
  set_ = true;
}

std::vector<std::string> StandInScript::LogLines() const {
  std::string text = ReadShared(log_);
  std::vector<std::string> lines;
  for (size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

bool StandInScript::WaitForLogLine(const std::string& text, DWORD limitMs) const {
  ULONGLONG deadline = ::GetTickCount64() + limitMs;
  for (;;) {
    for (const std::string& line : LogLines())
      if (line.find(text) != std::string::npos) return true;
    if (::GetTickCount64() >= deadline) return false;
    ::Sleep(10);  // a poll, not a wait long enough for anything
  }
}

}  // namespace dravell::win32test
