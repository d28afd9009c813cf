#pragma once
// One file the search found, as the run learns about it: the record each
// front end renders its own way (the window's cells, the console's
// columns, JSON's fields).

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "platform/DateTime.h"
#include "platform/FileHolder.h"

namespace dravell {

struct FoundFile {
  enum class Outcome {
    Listed,       // not asked to delete
    Deleted,      // asked, and gone
    Kept,         // asked, and still there
    Deletable,    // only checked: a delete would have removed it
    WouldBeKept,  // only checked: a delete would have kept it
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
  // the file stayed all the same); WouldBeKept: what the check answered.
  std::error_code keptBecause;
  // Kept or WouldBeKept because it is in use: who holds it, as far as the
  // system tells, and the services that named no one where that is worth
  // telling.
  std::vector<FileHolder> holders;
  std::vector<Untold> untold;

  bool KeptOrWouldBe() const { return outcome == Outcome::Kept || outcome == Outcome::WouldBeKept; }
};

}  // namespace dravell
