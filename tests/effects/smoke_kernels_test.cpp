/*
 * Checks the smoke kernels byte by byte: the blur against a slow reference and worked values, the
 * boxes and black bands against layouts spelled out here. The blur works in place, so its results
 * depend on the direction of the pass, and the expected values count on that. Boxes are laid out
 * with 260 bytes from strip to strip, while the blur and the bands use the picture's rows of 320.
 */
#include "effects/smoke_kernels.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace vgashow {
namespace {

// The blur as the rule reads, one byte at a time with every tap checked:
// the fast pass must match it byte for byte.
void ReferenceBlur(FrameBuffer& buffer) {
  // Taps outside the 64000 bytes count as 0, but a tap past the end of a row simply reads the
  // neighbouring row.
  auto tap = [&buffer](long q) -> int {
    return q >= 0 && q < 64000 ? buffer[static_cast<std::size_t>(q)] : 0;
  };
  // The pass goes upwards through the buffer it reads, so p - 3 and p - 326 give bytes already
  // blurred, p + 2 and p + 320 old ones. Another direction, or a separate output buffer, would
  // give other numbers.
  for (long p = 0; p < 64000; ++p) {
    const int sum = tap(p - 3) + tap(p + 2) + tap(p - 326) + tap(p + 320);
    buffer[static_cast<std::size_t>(p)] = static_cast<std::uint8_t>(sum >> 2);
  }
}

FrameBuffer Filled(std::uint8_t value) {
  FrameBuffer buffer;
  buffer.fill(value);
  return buffer;
}

FrameBuffer RandomBuffer(unsigned seed, int low = 0, int high = 255) {
  std::mt19937 engine(seed);
  std::uniform_int_distribution<int> value(low, high);
  FrameBuffer buffer;
  for (auto& byte : buffer) byte = static_cast<std::uint8_t>(value(engine));
  return buffer;
}

constexpr std::size_t At(int x, int y) {
  return static_cast<std::size_t>(y * 320 + x);
}

TEST(SmokeBlurTest, MatchesTheRuleOnRandomAndEdgeBuffers) {
  std::vector<std::pair<std::string, FrameBuffer>> inputs = {
      {"zero", Filled(0)},
      {"full", Filled(255)},
      {"random", RandomBuffer(1)},
      {"random bright", RandomBuffer(2, 200, 255)},
      {"random faint", RandomBuffer(3, 0, 3)},
  };
  FrameBuffer stripes{};
  for (std::size_t p = 0; p < stripes.size(); ++p) stripes[p] = (p % 3 == 0) ? 255 : 0;
  inputs.emplace_back("every third byte", stripes);
  // Three lit rows at each end, where the p - 326 and p + 320 taps fall outside the buffer.
  FrameBuffer ends{};
  for (std::size_t p = 0; p < 960; ++p) ends[p] = 255;
  for (std::size_t p = 63040; p < 64000; ++p) ends[p] = 255;
  inputs.emplace_back("bright first and last rows", ends);

  for (auto& [name, input] : inputs) {
    FrameBuffer fast = input, reference = input;
    // Several passes, as the smoke runs them, so errors cannot hide.
    for (int pass = 0; pass < 3; ++pass) {
      SmokeBlur(fast);
      ReferenceBlur(reference);
      ASSERT_EQ(fast, reference) << name << ", pass " << pass;
    }
  }
}

TEST(SmokeBlurTest, StatedValues) {
  struct Check {
    std::size_t offset;
    int expected;
  };
  struct Case {
    std::string name;
    std::function<void(FrameBuffer&)> setup;
    std::vector<Check> checks;
  };
  constexpr std::size_t lone = At(160, 100);
  // Flat 100: byte 0 has two taps outside, (0 + 100 + 0 + 100) >> 2 = 50, and byte 3 reads that
  // new 50, 250 >> 2 = 62. Lone 255: its own taps are all 0, while lone - 2 becomes 255 >> 2 = 63
  // and hands that on to lone + 1 as 63 >> 2 = 15.
  const std::vector<Case> cases = {
      {"flat 100", [](FrameBuffer& b) { b.fill(100); }, {{0, 50}, {3, 62}}},
      {"lone 255",
       [](FrameBuffer& b) {
         b.fill(0);
         b[lone] = 255;
       },
       {{lone, 0}, {lone - 320, 63}, {lone - 2, 63}, {lone + 1, 15}}},
  };
  for (const Case& c : cases) {
    FrameBuffer buffer;
    c.setup(buffer);
    SmokeBlur(buffer);
    for (const Check& check : c.checks) {
      EXPECT_EQ(buffer[check.offset], check.expected) << c.name << " at " << check.offset;
    }
  }
}

TEST(SmokeBlurTest, FlatAreaLosesOneUnitPerPass) {
  FrameBuffer buffer = Filled(100);
  SmokeBlur(buffer);
  // Once the two backward taps have settled, (99 + 100 + 99 + 100) >> 2 = 99. The first rows are
  // darker from the zeros above the buffer, and row 199 has its p + 320 tap outside, so both are
  // left out.
  for (int y = 5; y <= 198; ++y) {
    for (int x = 0; x < 320; ++x) ASSERT_EQ(buffer[At(x, y)], 99) << x << "," << y;
  }
}

TEST(SmokeBlurTest, FaintSmokeDies) {
  // Taps of 1, 1, 1 and 0 give 0; so any buffer of 0s and 1s is black after
  // one pass, and black stays black.
  for (FrameBuffer buffer : {RandomBuffer(7, 0, 1), Filled(1), Filled(0)}) {
    // Even all 1s die at once: the backward taps are 0 from the first byte on, so no sum exceeds
    // 2.
    SmokeBlur(buffer);
    EXPECT_EQ(buffer, Filled(0));
  }
}

TEST(AddBoxTest, StepsWrapAndAddUp) {
  struct Case {
    std::uint8_t start;
    std::vector<std::uint8_t> steps;
    int expected;
  };
  const Case cases[] = {
      {250, {8}, 2},
      {250, {8, 8}, 10},
      {250, {0}, 250},
      {0, {8, 8, 8}, 24},
  };
  for (const Case& c : cases) {
    FrameBuffer buffer = Filled(c.start);
    for (std::uint8_t step : c.steps) AddBox(buffer, 100, 200, step);
    // The box's 25 strips start 260 bytes apart; the bytes around stay.
    const std::size_t first = 100 * 260 + 200;
    const std::size_t last = first + 24 * 260 + 24;
    EXPECT_EQ(buffer[first], c.expected);
    EXPECT_EQ(buffer[last], c.expected);
    EXPECT_EQ(buffer[first + 260 + 12], c.expected);
    EXPECT_EQ(buffer[first - 1], c.start);
    EXPECT_EQ(buffer[first + 25], c.start);
    EXPECT_EQ(buffer[first + 320], c.start);  // a picture row down lies beside the box
    EXPECT_EQ(buffer[last + 1], c.start);
    EXPECT_EQ(buffer[last + 260], c.start);
  }
}

TEST(ScatterBoxesTest, TenBoxesFromFourDrawsEach) {
  FrameBuffer buffer = Filled(0);
  RandomGenerator random;
  ScatterBoxes(buffer, random);

  // The same ten boxes drawn from a second generator, laid by hand.
  RandomGenerator draws;
  FrameBuffer expected = Filled(0);
  for (int box = 0; box < 10; ++box) {
    // The result is not used, but the draw must be made, or every later one would shift.
    draws.Random(255);
    const int y0 = draws.Random(174);
    const int x0 = draws.Random(295);
    const int step = draws.Random(9);
    if (box == 0) {
      EXPECT_EQ(y0, 5);  // the first box of the show
      EXPECT_EQ(x0, 254);
      EXPECT_EQ(step, 1);
    }
    for (int y = y0; y <= y0 + 24; ++y) {
      for (int x = x0; x <= x0 + 24; ++x) {
        auto& byte = expected[static_cast<std::size_t>(y * 260 + x)];
        byte = static_cast<std::uint8_t>(byte + step);
      }
    }
  }
  EXPECT_EQ(buffer, expected);
  EXPECT_EQ(random.RandomSeed(), draws.RandomSeed());
}

TEST(ScatterBoxesTest, NoBoxPixelBelowRow161) {
  FrameBuffer buffer = Filled(0);
  const FrameBuffer zero = Filled(0);
  RandomGenerator random;
  bool row_161 = false;
  for (int frame = 0; frame < 2000; ++frame) {
    ScatterBoxes(buffer, random);
    // With draws of 173 and 294 the last box byte is (173 + 24) * 260 + 294 + 24 = 51538, and row
    // 161 starts at 51520. So only its first 19 bytes can be hit, which is why it takes many
    // frames.
    ASSERT_EQ(std::memcmp(&buffer[At(0, 162)], &zero[0], 38 * 320), 0) << "frame " << frame;
    row_161 = row_161 || std::memcmp(&buffer[At(0, 161)], &zero[0], 320) != 0;
  }
  // The lowest reachable row does get smoke.
  EXPECT_TRUE(row_161);
}

TEST(BlankBandsTest, TopAndBottomTenRowsOnly) {
  FrameBuffer buffer = Filled(0xAB);
  BlankBands(buffer);
  for (int y = 0; y < 200; ++y) {
    const int expected = (y < 10 || y >= 190) ? 0 : 0xAB;
    for (int x = 0; x < 320; ++x) ASSERT_EQ(buffer[At(x, y)], expected) << x << "," << y;
  }
}

}  // namespace
}  // namespace vgashow
