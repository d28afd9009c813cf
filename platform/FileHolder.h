#pragma once
// Someone who has a file open: the answer to "who do I call before I
// delete this lock file?".

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dravell {

// What a system tells of one holder. A field it did not tell is absent,
// never 0 or "": a process on this machine has a pid, and a program and an
// account where this user may read them; a client of the file server has
// the account it logged in with and its machine where the server tells
// them, and has the server's own process beside them where that is on this
// machine (Samba's smbd). Texts are as a person should read them: nothing
// in them can drive a terminal or break a line.
struct FileHolder {
  std::optional<int64_t> pid;          // as this machine numbers processes
  std::optional<std::string> program;  // as ps or Task Manager names it
  std::optional<std::string> user;     // the account it runs as: Linux login name (else its
                                       // number), Windows DOMAIN\user
  std::optional<std::string> clientUser;
  std::optional<std::string> clientMachine;

  bool OverSmb() const { return clientUser.has_value() || clientMachine.has_value(); }
};

// A service that named no one for this run, where the admin can do
// something about it: one that refused this user (an administrator would
// be told), or one that did not answer in time (it is not asked again in
// this run).
struct Untold {
  enum class Why { Refused, Late };
  Why why = Why::Refused;
  std::string service;  // kRestartManager, or a file server as \\NAME (a drive as X:)

  bool operator==(const Untold& other) const { return why == other.why && service == other.service; }
};
inline constexpr const char* kRestartManager = "Restart Manager";

struct HolderAnswer {
  std::vector<FileHolder> holders;
  std::vector<Untold> untold;  // of the services this file would have been asked of
};

}  // namespace dravell
