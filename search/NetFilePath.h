#pragma once

#include <string>

#include "platform/FileSystem.h"
#include "search/WindowServices.h"

namespace dravell {

// The network path a PDOXUSRS.LCK file records: its bytes from `offset` up
// to the first 0 byte (or the end of the file), as UTF-8. When the file
// can't be opened, says so in the plain box and leaves `result` untouched.
// A read error after the open propagates as OsError. Memory stays within
// one copy of the result, however large the file.
// The network path from the bytes a PDOXUSRS.LCK holds at its offset, up
// to the first 0 byte (as ReadText gives them), as UTF-8.
std::string NetPathText(std::string_view bytes);

void ReadNetFilePath(const std::string& path, int offset, std::string& result,
                     FileSystem& fs, RunFrontEnd& shown);

}  // namespace dravell
