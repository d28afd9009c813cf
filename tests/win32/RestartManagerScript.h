#pragma once
// The script the stand-in Restart Manager (StandInRestartManager.cpp, built
// as rstrtmgr.dll beside the suites) answers from, and the log of the calls
// it was asked. It reads the script again at every RmStartSession.

#include <windows.h>

#include <string>
#include <vector>

#include "tests/win32/StandInScript.h"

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

class StandInScript : public StandInFiles {
 public:
  // Writes the script in folder (made if missing), the log named beside it.
  explicit StandInScript(const std::string& folder, const StandInAnswers& answers = {});
  void Write(const StandInAnswers& answers);  // for the sessions started after
};

}  // namespace dravell::win32test
