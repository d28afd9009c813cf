#pragma once
// How dravell-scan writes its rows: tab-separated for scripts (the default
// into a pipe or a file), aligned columns for a person at a terminal, or
// JSON Lines.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/DateTime.h"

namespace dravell {

struct ConsoleRow {
  enum class Outcome { Kept, Deleted, Refused };
  // Caption, date, size, net path, deleted: as far as the row got.
  std::vector<std::string> cells;
  DateTime stamp;  // the walk's record of the file
  uint64_t size = 0;
  Outcome outcome = Outcome::Kept;
};

class RowFormat {
 public:
  virtual ~RowFormat() = default;
  // Written once, before the first row.
  virtual std::string Header() const { return {}; }
  // One row, ending in a newline.
  virtual std::string Line(const ConsoleRow& row) const = 0;
};

std::unique_ptr<RowFormat> TabSeparatedRows();
// Needs the catalog and the regional formats in place: they set the
// header's texts and the columns' widths.
std::unique_ptr<RowFormat> TerminalColumns();
std::unique_ptr<RowFormat> JsonLines();

// ISO 8601 with the offset from UTC ("2009-02-14T00:31:30+01:00"), or with
// "Z" for a time only UTC can express.
std::string IsoDateTime(const DateTime& t);

}  // namespace dravell
