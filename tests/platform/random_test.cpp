/*
 * Checks that seed and draws follow one 32-bit recurrence from seed 0, with the range scaling only
 * the result.
 */
#include "platform/random.h"

#include <gtest/gtest.h>

namespace vgashow {
namespace {

TEST(RandomTest, FirstDrawsOfTheShow) {
  RandomGenerator random;
  // The first step makes the seed 1, and 1 * 255 >> 32 is 0.
  EXPECT_EQ(random.Random(255), 0);
  EXPECT_EQ(random.Random(174), 5);
  EXPECT_EQ(random.Random(295), 254);
  EXPECT_EQ(random.Random(9), 1);
}

TEST(RandomTest, StateFollowsTheGeneratorFormula) {
  RandomGenerator random;
  std::uint32_t expected = 0;
  for (int n = 0; n < 1000; ++n) {
    expected = expected * 0x08088405u + 1u;
    // From n = 979 the product wraps: 65593 becomes 57.
    const std::uint16_t range = static_cast<std::uint16_t>(n * 67);
    const auto draw = random.Random(range);
    EXPECT_EQ(random.RandomSeed(), expected);
    EXPECT_EQ(draw, static_cast<std::uint16_t>((std::uint64_t{expected} * range) >> 32));
    // Range 0, at n = 0, has no smaller draw.
    if (range > 0) {
      EXPECT_LT(draw, range);
    }
  }
}

TEST(RandomTest, RangesZeroAndOneGiveZeroButAdvance) {
  RandomGenerator random;
  for (int range : {0, 1, 0, 1}) {
    const std::uint32_t before = random.RandomSeed();
    EXPECT_EQ(random.Random(static_cast<std::uint16_t>(range)), 0);
    EXPECT_NE(random.RandomSeed(), before);
  }
  // Four draws with another range reach the same seed, so only the number of draws matters.
  RandomGenerator fresh;
  for (int n = 0; n < 4; ++n) fresh.Random(7);
  EXPECT_EQ(fresh.RandomSeed(), random.RandomSeed());
}

}  // namespace
}  // namespace vgashow
