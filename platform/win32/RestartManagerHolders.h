#pragma once
// The programs of this machine that hold a file open, as Windows' Restart
// Manager tells them, each checked to be still the process it saw.

#include <string>

#include "platform/FileHolder.h"
#include "platform/HolderQuestions.h"

namespace dravell {

// Asked as the run's questions allow: within their limit, and not at all
// once the Restart Manager was late or refused in this run. Where it can't
// answer (refused, not implemented, an error), no one is named.
HolderAnswer RestartManagerHolders(const std::string& path, HolderQuestions& questions,
                                   HolderQuestions::Moment deadline);

}  // namespace dravell
