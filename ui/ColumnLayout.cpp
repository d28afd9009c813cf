/*
 * Shares a list's width among its columns: fixed ones are paid first, then the rest split what is
 * left, and a column whose share falls below its minimum is held there.
 */
#include "ui/ColumnLayout.h"

#include <cstddef>

namespace dravell {

std::vector<int> ColumnWidths(int clientWidth, const std::vector<ColumnRule>& rules) {
  std::vector<int> widths(rules.size(), 0);
  std::vector<bool> held(rules.size(), false);
  int free = clientWidth;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (!rules[i].autoSize) {
      widths[i] = rules[i].width;
      free -= rules[i].width;
    }
  }
  // Each repeat holds at least one more column, so this ends. For 691: 641 gives shares of 160,
  // 230 and 180 are held, and 231 splits into 116 and 115.
  for (bool changed = true; changed;) {
    changed = false;
    int sharing = 0;
    for (std::size_t i = 0; i < rules.size(); ++i) sharing += rules[i].autoSize && !held[i];
    if (sharing == 0) break;
    int share = free / sharing;
    int remainder = free - share * sharing;
    bool first = true;
    for (std::size_t i = 0; i < rules.size(); ++i) {
      if (!rules[i].autoSize || held[i]) continue;
      widths[i] = share + (first ? remainder : 0);
      first = false;
    }
    for (std::size_t i = 0; i < rules.size(); ++i) {
      if (rules[i].autoSize && !held[i] && widths[i] < rules[i].width) {
        widths[i] = rules[i].width;
        held[i] = true;
        free -= rules[i].width;
        changed = true;
      }
    }
  }
  return widths;
}

}  // namespace dravell
