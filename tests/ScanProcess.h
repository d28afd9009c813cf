#pragma once
// dravell-scan run as a real process, in whatever surroundings a test needs.

#include <sys/types.h>

#include <string>
#include <vector>

#include "TempTree.h"

namespace dravell::testing {

struct ScanSetup {
  std::vector<std::string> env = {"LANG=en_US.UTF-8", "LANGUAGE=en"};
  uid_t asUser = 0;           // 0: as the test runs
  long openFileLimit = 0;     // RLIMIT_NOFILE for it; 0 leaves it
  long stackLimit = 0;        // RLIMIT_STACK for it, in bytes; 0 leaves it
  std::string stdoutPath;     // standard output goes there instead of being kept
  int stdoutFd = -1;          // or to this descriptor
  bool closeStdout = false;   // or nowhere at all
  int stderrFd = -1;          // standard error goes there instead of being kept
  bool closeStderr = false;   // or nowhere at all
  bool ignoreSigpipe = false;  // as service managers start programs
};

struct ScanResult {
  std::string out, err;
  int status = -1;  // the exit status, or -1 when a signal ended it
  int signal = 0;
};

ScanResult RunScan(const TempTree& tree, std::vector<std::string> args,
                   const ScanSetup& setup = {});

std::vector<std::string> Lines(const std::string& text);
std::vector<std::string> Fields(const std::string& line);

}  // namespace dravell::testing
