#include "effects/zoom_kernel.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace vgashow {
namespace {

constexpr std::size_t At(int x, int y) {
  return static_cast<std::size_t>(y * 320 + x);
}

// Every byte non-zero and most of them different, so a 0 in the destination
// means "past the picture".
FrameBuffer SourcePicture() {
  FrameBuffer picture;
  for (std::size_t p = 0; p < picture.size(); ++p) {
    picture[p] = static_cast<std::uint8_t>(1 + (p * 31 + p / 320) % 255);
  }
  return picture;
}

TEST(ZoomResampleTest, StatedFactors) {
  const FrameBuffer source = SourcePicture();
  FrameBuffer destination;

  ZoomResample(source, destination, 0);  // everything from offset 0
  for (std::uint8_t byte : destination) ASSERT_EQ(byte, source[0]);

  ZoomResample(source, destination, 1);  // the top-left 16 x 10, twenty times
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) ASSERT_EQ(destination[At(x, y)], source[At(x / 20, y / 20)]);
  }

  ZoomResample(source, destination, 20);  // natural size
  EXPECT_EQ(destination, source);

  struct Pixel {
    std::int16_t zoom_factor;
    int x, y;
    int source_x, source_y;
  };
  const Pixel pixels[] = {
      // 319 * 103 wraps negative, -32,679 / 20 truncates to -1,633, which
      // wraps to 63,903.
      {103, 319, 0, 223, 199},
      // -199 / 20 truncates to -9; -9 * 320 wraps to 62,656.
      {-1, 0, 199, 256, 195},
      {-1, 1, 0, 0, 0},       // -1 / 20 is 0
      {-20, 0, 5, 256, 199},  // offset -1,600
      {40, 100, 50, 200, 100},
  };
  for (const Pixel& p : pixels) {
    ZoomResample(source, destination, p.zoom_factor);
    EXPECT_EQ(destination[At(p.x, p.y)], source[At(p.source_x, p.source_y)])
        << "z " << p.zoom_factor << " at " << p.x << "," << p.y;
  }
}

TEST(ZoomResampleTest, NoOffsetPastThePictureUpToNaturalSize) {
  for (std::int16_t z = 0; z <= 20; ++z) {
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) ASSERT_LT(ZoomSourceOffset(x, y, z), 64000) << z;
    }
  }
}

// Every factor there is. The kernel looks each pixel up in a table of all
// 65,536 offsets, so no map can lead it outside the buffers; what depends on
// the factor is the map's arithmetic, which every factor goes through here
// (the undefined-behaviour sanitizer watches it where it is on). The whole
// kernel runs at a spread of factors that takes in the extremes and the
// points where the products start to wrap, against the rule pixel by pixel.
TEST(ZoomResampleTest, EveryFactorStaysInsideTheBuffers) {
  constexpr int kMin = std::numeric_limits<std::int16_t>::min();
  constexpr int kMax = std::numeric_limits<std::int16_t>::max();
  long far_corner_sum = 0;
  for (int z = kMin; z <= kMax; ++z) {
    const ZoomMap map = MakeZoomMap(static_cast<std::int16_t>(z));
    far_corner_sum += map.column_part[319] + map.row_part[199];
  }
  EXPECT_GT(far_corner_sum, 0);

  const FrameBuffer source = SourcePicture();
  std::vector<int> factors = {kMin, kMin + 1, -165, -103, -21, -1, 21, 102, 103, 164, 165, kMax};
  for (int z = kMin + 1019; z < kMax; z += 2039) factors.push_back(z);
  for (int z : factors) {
    const auto zoom_factor = static_cast<std::int16_t>(z);
    FrameBuffer destination, expected;
    ZoomResample(source, destination, zoom_factor);
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        const std::uint16_t offset = ZoomSourceOffset(x, y, zoom_factor);
        expected[At(x, y)] = offset < 64000 ? source[offset] : 0;
      }
    }
    EXPECT_TRUE(destination == expected) << "z " << z;
  }
}

}  // namespace
}  // namespace vgashow
