#pragma once
// One file the search found, as the run learns about it: the record each
// front end renders its own way (the window's cells, the console's
// columns, JSON's fields).

#include <cstdint>
#include <string>
#include <system_error>

#include "platform/DateTime.h"

namespace dravell {

struct FoundFile {
  enum class Outcome {
    Listed,   // not asked to delete
    Deleted,  // asked, and gone
    Kept,     // asked, and still there
  };

  std::string path;  // as the walk reported it, exact bytes
  uint64_t size = 0;
  DateTime lastWrite;  // local time, to the walk's two seconds
  // False until its network path is read (when it has one) and it is
  // listed with its outcome: a row an error cut short stays so.
  bool examined = false;
  bool hasNetPath = false;  // a PDOXUSRS.LCK
  std::string netPath;      // as read; empty when the file could not be opened
  Outcome outcome = Outcome::Listed;
  // Kept: what the delete call answered (empty when it claimed success and
  // the file stayed all the same).
  std::error_code keptBecause;
};

}  // namespace dravell
