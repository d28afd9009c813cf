#pragma once
// Takes the first element equal to `value` out of a sequence container;
// true when there was one.

#include <algorithm>

namespace dravell {

template <typename Container, typename T>
bool EraseOne(Container& c, const T& value) {
  auto it = std::find(c.begin(), c.end(), value);
  if (it == c.end()) return false;
  c.erase(it);
  return true;
}

}  // namespace dravell
