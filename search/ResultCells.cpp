/*
 * Turns a found file's record into the texts of its result cells; the outcome's text goes through
 * the active catalog, and a file only checked shows the reason worked out from its stored error
 * code.
 */
#include "search/ResultCells.h"

#include "i18n/Translate.h"
#include "search/DateCell.h"
#include "search/KeptReason.h"

namespace dravell {

std::string DateCellText(const FoundFile& file) { return FormatDateCell(file.lastWrite); }

std::string SizeCellText(const FoundFile& file) { return std::to_string(file.size); }

std::string NetPathCellText(const FoundFile& file) { return file.hasNetPath ? file.netPath : "N/A"; }

std::string DeletedCellText(const FoundFile& file) {
  switch (file.outcome) {
    // Leaves the switch for the "No" below, which also serves a value outside the enum.
    case FoundFile::Outcome::Listed: break;
    case FoundFile::Outcome::Deleted: return TranslateText("Yes");
    case FoundFile::Outcome::Kept: return TranslateText("Cannot delete the file");
    case FoundFile::Outcome::Deletable: return TranslateText("Deletable");
    case FoundFile::Outcome::WouldBeKept:
      return TranslateText(ReasonText(ReasonKept(file.keptBecause)));
  }
  return TranslateText("No");
}

}  // namespace dravell
