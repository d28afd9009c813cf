#pragma once
// The script the stand-in file server answers from (StandInNetapi.cpp and
// StandInMpr.cpp, built as netapi32.dll and mpr.dll beside the suites),
// and the log of the calls it was asked. They read the script again at
// every call.

#include <windows.h>

#include <string>
#include <vector>

#include "tests/win32/StandInScript.h"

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

class NetScript : public StandInFiles {
 public:
  // Writes the script in folder (made if missing), the log named beside it.
  explicit NetScript(const std::string& folder, const NetAnswers& answers = {});
  void Write(const NetAnswers& answers);  // for the calls made after
};

}  // namespace dravell::win32test
