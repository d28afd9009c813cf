#pragma once
// What something has lately taken: the first value as it is, then each new
// one weighing one in tuning::average::kOneIn, so that one odd value moves
// it only a little and a lasting change shows within a few dozen.

#include <cstddef>

#include "scan/Tuning.h"

namespace dravell {

template <typename T>
class MovingAverage {
 public:
  void Add(T value) {
    using tuning::average::kOneIn;
    value_ = count_++ == 0 ? value : (value_ * (kOneIn - 1) + value) / kOneIn;
  }
  T Value() const { return value_; }
  size_t Count() const { return count_; }
  bool Empty() const { return count_ == 0; }

 private:
  T value_{};
  size_t count_ = 0;
};

}  // namespace dravell
