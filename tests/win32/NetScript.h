#pragma once
// The script the stand-in file server answers from (StandInNetapi.cpp and
// StandInMpr.cpp, built as netapi32.dll and mpr.dll beside the suites),
// and the log of the calls it was asked. They read the script again at
// every call.

#include <windows.h>

#include <string>
#include <vector>

namespace dravell::win32test {

// How \\name answers: "answer", "refuse" (5), "never" (blocks for good)
// or "stub" (as Wine's). A server no entry names at all answers 53; one
// named only by shares, opens or sessions answers.
struct NetServer {
  std::string name;  // without "\\"; "." for this machine
  std::string mode = "answer";
};

// \\server\share is folder on the server (NetShareGetInfo's shi2_path).
struct NetShare {
  std::string server, share, folder;
};

// user has path, the server's own full path, open on server.
struct NetOpen {
  std::string server;
  std::wstring user;  // any UTF-16 units
  std::string path;
};

// user is connected to server from \\machine.
struct NetSession {
  std::string server;
  std::wstring user, machine;  // any UTF-16 units; machine without "\\"
};

// The network drive letter ("N:") is \\SERVER\SHARE.
struct NetDrive {
  std::string letter, share;
};

struct NetAnswers {
  std::vector<NetServer> servers;
  std::vector<NetShare> shares;
  std::vector<NetOpen> opens;
  std::vector<NetSession> sessions;
  std::vector<NetDrive> drives;
  bool mprNever = false;  // WNetGetUniversalNameW blocks for good
};

class NetScript {
 public:
  // Writes the script in folder (made if missing), the log named beside it.
  explicit NetScript(const std::string& folder, const NetAnswers& answers = {});
  ~NetScript();  // DRAVELL_NET_SCRIPT unset again if SetInThisProcess set it
  NetScript(const NetScript&) = delete;
  NetScript& operator=(const NetScript&) = delete;

  void Write(const NetAnswers& answers);  // for the calls made after
  const std::string& ScriptPath() const { return script_; }
  const std::string& LogPath() const { return log_; }

  // "DRAVELL_NET_SCRIPT=<script>", one entry of an environment block.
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

// The share scripts/test-windows.sh makes for the suites: one folder, on
// Z: at TestShareOnZ(), also reached as kTestShareUnc and on the network
// drive kTestShareDrive. TestShareOnZ() is empty outside that script.
inline constexpr char kTestShareUnc[] = "\\\\DRAVELL-SRV\\DONNEES";
inline constexpr char kTestShareDrive[] = "N:";
std::string TestShareOnZ();

// A name as the log writes it: UTF-8, a control character or an unpaired
// surrogate as \uXXXX.
std::string NetLogText(const std::wstring& name);

}  // namespace dravell::win32test
