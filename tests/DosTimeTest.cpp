/*
 * Checks DOS time packing against hand-built bits, round trips and both ends of the year range.
 */
#include "scan/DosTime.h"

#include <gtest/gtest.h>

namespace dravell {
namespace {

TEST(DosTime, PacksTheFieldsIntoTheirBits) {
  auto packed = PackDosTime({2003, 7, 14, 13, 45, 31});
  ASSERT_TRUE(packed);
  // Years count from 1980, so 2003 gives 23; 31 seconds halve to 15.
  EXPECT_EQ(*packed, (23u << 25) | (7u << 21) | (14u << 16) | (13u << 11) | (45u << 5) | 15u);
  // Two-second resolution: the odd second is lost.
  EXPECT_EQ(UnpackDosTime(*packed), (DateTime{2003, 7, 14, 13, 45, 30}));
}

TEST(DosTime, CoversExactly1980To2107) {
  EXPECT_TRUE(PackDosTime({1980, 1, 1, 0, 0, 0}));
  EXPECT_TRUE(PackDosTime({2107, 12, 31, 23, 59, 58}));
  EXPECT_EQ(UnpackDosTime(*PackDosTime({2107, 12, 31, 23, 59, 58})),
            (DateTime{2107, 12, 31, 23, 59, 58}));
  EXPECT_FALSE(PackDosTime({1979, 12, 31, 23, 59, 59}));
  // Year offset 128 would need an eighth bit; 127, for 2107, just fills seven.
  EXPECT_FALSE(PackDosTime({2108, 1, 1, 0, 0, 0}));
}

}  // namespace
}  // namespace dravell
