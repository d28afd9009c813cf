#pragma once
// Someone who has a file open: the answer to "who do I call before I
// delete this lock file?".

#include <cstdint>
#include <string>

namespace dravell {

struct FileHolder {
  int64_t pid = 0;       // as this machine numbers processes
  std::string program;   // the process's own name, as ps shows it
  std::string user;      // the account it runs as: its login name, else its number
  // When the holder is the file server, the client it serves the file to:
  // the user name the client logged in with and its machine (address,
  // and name when known). Empty otherwise.
  std::string clientUser;
  std::string clientMachine;

  bool OverSmb() const { return !clientUser.empty() || !clientMachine.empty(); }
};

}  // namespace dravell
