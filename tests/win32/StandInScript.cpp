#include "tests/win32/StandInScript.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/win32/WideText.h"

namespace fs = std::filesystem;

namespace dravell::win32test {

StandInFiles::StandInFiles(const wchar_t* variable, const std::string& folder, const char* script, const char* log)
    : variable_(variable), script_(folder + "\\" + script), log_(folder + "\\" + log) {
  fs::create_directories(WidenPath(folder));
  ::DeleteFileW(WidenPath(log_).c_str());
}

StandInFiles::~StandInFiles() {
  if (set_) ::SetEnvironmentVariableW(variable_, nullptr);
}

void StandInFiles::SetInThisProcess() {
  if (!::SetEnvironmentVariableW(variable_, Widen(script_).c_str()))
    throw std::runtime_error("could not set " + Narrow(variable_));
  set_ = true;
}

void StandInFiles::Replace(const std::string& text) const {
  std::string aside = script_ + ".new";
  std::ofstream(fs::path(WidenPath(aside)), std::ios::binary) << text;
  if (!::MoveFileExW(WidenPath(aside).c_str(), WidenPath(script_).c_str(), MOVEFILE_REPLACE_EXISTING))
    throw std::runtime_error("could not write " + script_);
}

std::vector<std::string> StandInFiles::LogLines() const {
  // Shared every way: a stand-in may be appending to it.
  HANDLE f = ::CreateFileW(WidenPath(log_).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  std::string text;
  if (f != INVALID_HANDLE_VALUE) {
    char chunk[4096];
    DWORD got = 0;
    while (::ReadFile(f, chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
    ::CloseHandle(f);
  }
  std::vector<std::string> lines;
  for (size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

std::string ScriptHex(const std::wstring& units) {
  if (units.empty()) return "-";
  std::string hex;
  for (wchar_t u : units) {
    char four[5];
    std::snprintf(four, sizeof four, "%04X", static_cast<unsigned>(static_cast<uint16_t>(u)));
    hex += four;
  }
  return hex;
}

}  // namespace dravell::win32test
