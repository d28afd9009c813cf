#pragma once
// The texts of a found file as the results list shows them, the same in
// the window and in dravell-scan (each decides where they go).

#include <string>

#include "search/FoundFile.h"

namespace dravell {

std::string DateCellText(const FoundFile& file);
std::string SizeCellText(const FoundFile& file);
// The network path read, or "N/A" for the lock files that carry none.
std::string NetPathCellText(const FoundFile& file);
// "No", "Yes" or "Cannot delete the file", through the catalog; for a
// file only checked, "Deletable" or why a delete would keep it.
std::string DeletedCellText(const FoundFile& file);

}  // namespace dravell
