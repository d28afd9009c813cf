#pragma once
// The script the stand-in Restart Manager (StandInRestartManager.cpp, built
// as rstrtmgr.dll beside the suites) answers from, and the log of the calls
// it was asked. It reads the script again at every RmStartSession.

#include <windows.h>

#include <string>
#include <vector>

namespace dravell::win32test {

// One process that the stand-in says holds a file.
struct HeldBy {
  DWORD pid = 0;
  std::string start = "real";  // "real", "other" (real + 1 s) or FILETIME ticks
  std::wstring appName;        // any UTF-16 units, unpaired surrogates too
  std::string path;            // as RmRegisterResources must be given it
};

struct StandInAnswers {
  std::string mode = "answer";  // or refuse, fail, never, leave
  bool grow = false;            // a session's first RmGetList leaves the last holder out
  std::vector<HeldBy> held;
};

class StandInScript {
 public:
  // Writes the script in folder (made if missing), the log named beside it.
  explicit StandInScript(const std::string& folder, const StandInAnswers& answers = {});
  ~StandInScript();  // DRAVELL_RM_SCRIPT unset again if SetInThisProcess set it
  StandInScript(const StandInScript&) = delete;
  StandInScript& operator=(const StandInScript&) = delete;

  void Write(const StandInAnswers& answers);  // for the sessions started after
  const std::string& ScriptPath() const { return script_; }
  const std::string& LogPath() const { return log_; }

  // "DRAVELL_RM_SCRIPT=<script>", one entry of an environment block.
  std::wstring Variable() const;
  // This process's environment with that entry in it, for CreateProcessW
  // with CREATE_UNICODE_ENVIRONMENT: sorted, double-NUL ended.
  std::wstring EnvironmentBlock() const;
  // Sets the variable here, for this process and the children it starts.
  void SetInThisProcess();

  // The log's lines so far, oldest first; none before the first call.
  std::vector<std::string> LogLines() const;
  // Waits until a line of the log contains text; false after limitMs,
  // which is there to end a hang, not to time anything.
  bool WaitForLogLine(const std::string& text, DWORD limitMs = 60000) const;

 private:
  std::string script_;
  std::string log_;
  bool set_ = false;
};

}  // namespace dravell::win32test
