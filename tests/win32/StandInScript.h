#pragma once
// What the tests share of the stand-in DLLs (StandInRestartManager.cpp,
// StandInNetapi.cpp, StandInMpr.cpp): a script they answer from, named
// by an environment variable and read again at every call, and the log
// of the calls they were asked.

#include <windows.h>

#include <string>
#include <vector>

namespace dravell::win32test {

class StandInFiles {
 public:
  StandInFiles(const StandInFiles&) = delete;
  StandInFiles& operator=(const StandInFiles&) = delete;

  // Sets the variable here, for this process and the children it starts;
  // it is unset again when this is destroyed.
  void SetInThisProcess();
  // The log's lines so far, oldest first; none before the first call.
  std::vector<std::string> LogLines() const;

 protected:
  // The script and the log in folder (made if missing), the log emptied.
  StandInFiles(const wchar_t* variable, const std::string& folder, const char* script, const char* log);
  ~StandInFiles();
  // Replaces the script: written aside and moved over the old one, so
  // that a call made meanwhile reads either script whole.
  void Replace(const std::string& text) const;
  const std::string& LogPath() const { return log_; }

 private:
  const wchar_t* variable_;
  std::string script_, log_;
  bool set_ = false;
};

// Any UTF-16 units as the scripts write them: 4 hex digits each, "-" for
// none, so that unpaired surrogates and control characters can be told.
std::string ScriptHex(const std::wstring& units);

}  // namespace dravell::win32test
