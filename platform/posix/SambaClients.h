#pragma once
// The clients a Samba server on this machine serves a file to: the person
// to call about a lock file smbd holds. Read from Samba's own report,
// `smbstatus --json`, found on PATH.
//
// The report is a help, never a condition: a smbstatus that is missing,
// fails, answers nonsense or is slow only means fewer clients named. Its
// queries together take at most `allowance` in each `window` (a slow one
// is killed at the limit); after one that failed, none for a `window`.
// Those times are read on `now`, the real clock unless a test hands its own.
// smbstatus is looked for in PATH's absolute folders only; run by root,
// only one that root owns and no one else may change is run.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/FileHolder.h"

namespace dravell {

// One client that has the file open through the server process `pid`.
struct SmbClient {
  int64_t pid = 0;
  std::string user;
  std::string machine;
};

// The clients that have the file (device, inode, and its name without its
// folder) open, from the text of a report; none when the text is not such
// a report.
std::vector<SmbClient> SmbClientsOf(const std::string& report, uint64_t device, uint64_t inode,
                                    const std::string& name);

class SambaClients {
 public:
  struct Options {
    std::string program = "smbstatus";
    std::chrono::milliseconds allowance{2000};
    std::chrono::milliseconds window{10 * 60 * 1000};
    std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
  };
  SambaClients() : SambaClients(Options{}) {}
  explicit SambaClients(Options options);
  ~SambaClients();

  // Each holder that is the file server becomes one holder per client it
  // serves the file (device, inode) to; the others stay as they are.
  void Name(uint64_t device, uint64_t inode, const std::string& name, std::vector<FileHolder>& holders);

 private:
  struct Parsed;
  const Parsed* Report();

  Options options_;
  std::chrono::steady_clock::time_point windowStart_{};
  std::chrono::steady_clock::duration spent_{};
  std::chrono::steady_clock::time_point quietUntil_{};
  std::chrono::steady_clock::time_point reportTime_{};
  std::unique_ptr<Parsed> report_;  // the last good one
};

// Whether a process of that name is Samba's file server.
bool IsSambaServer(const std::string& program);

}  // namespace dravell
