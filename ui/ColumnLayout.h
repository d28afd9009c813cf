#pragma once
// The results list's column widths, recomputed whenever the list is moved
// or resized. Plain C++, so it is tested without a display.

#include <vector>

namespace dravell {

struct ColumnRule {
  bool autoSize;  // shares the free width; otherwise fixed at `width`
  int width;      // fixed width, or the least width of an auto-size column
};

// The client width less the fixed columns is shared equally among the
// auto-size columns, the remainder going to the first of them; a column
// that would fall below its least width is held there, its width taken
// off, and the rest shared again among the others until nothing changes.
std::vector<int> ColumnWidths(int clientWidth, const std::vector<ColumnRule>& rules);

}  // namespace dravell
