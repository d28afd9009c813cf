#pragma once
// The clients of a file server that hold a file open over SMB, as the
// server tells them: this machine for a file on its own disks, the server
// of the share for one reached as \\SERVER\SHARE\... or through a mapped
// drive. Only an account that administers the server is told.

#include <string>

#include "platform/FileHolder.h"
#include "platform/HolderQuestions.h"

namespace dravell {

// Asked as the run's questions allow, within the file's deadline; a
// server that was late or refused in this run is not asked again. Where
// the server won't say (refused, unreachable, a share it doesn't know, not
// implemented), no client is named.
HolderAnswer SmbClientHolders(const std::string& path, HolderQuestions& questions,
                              HolderQuestions::Moment deadline);

}  // namespace dravell
