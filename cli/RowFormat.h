#pragma once
// How dravell-scan writes its rows: tab-separated for scripts (the default
// into a pipe or a file), aligned columns for a person at a terminal, or
// JSON Lines.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/DateTime.h"
#include "search/FileOutcome.h"
#include "search/FoundFile.h"

namespace dravell {

class RowFormat {
 public:
  virtual ~RowFormat() = default;
  // Written once, before the first row.
  virtual std::string Header() const { return {}; }
  // One row, ending in a newline: as far as the file was examined (a row
  // an error cut short has its path, date and size only).
  virtual std::string Line(const FoundFile& file) const = 0;
};

std::unique_ptr<RowFormat> TabSeparatedRows();
// For a terminal `width` columns wide, and the outcomes `action` gives.
// Needs the catalog and the regional formats in place: they set the
// header's texts and the columns' widths.
std::unique_ptr<RowFormat> TerminalColumns(FileAction action, size_t width);
std::unique_ptr<RowFormat> JsonLines();

// ISO 8601 with the offset from UTC ("2009-02-14T00:31:30+01:00"), or with
// "Z" for a time only UTC can express.
std::string IsoDateTime(const DateTime& t);

}  // namespace dravell
