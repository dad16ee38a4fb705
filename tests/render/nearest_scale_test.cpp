#include "render/nearest_scale.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vgashow {
namespace {

// A 4x3 picture in an 8x3 frame: the picture one to one in the middle,
// two columns of black each side, which must take an entry whose colour
// is black.
TEST(NearestScaleTest, TheBarsTakeABlackEntry) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> pixels;
    int black_entry;  // of the DAC, -1 for none
    int expected_bar;
  };
  std::vector<std::uint8_t> every_index(12);
  for (std::size_t n = 0; n < every_index.size(); ++n)
    every_index[n] = static_cast<std::uint8_t>(n);
  const Case cases[] = {
      {"a black entry of the DAC", every_index, 200, 200},
      {"none: the first unused entry, made black", every_index, -1, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DisplaySnapshot picture;
    picture.mode = VideoMode::kVga320x200;
    picture.width = 4;
    picture.height = 3;
    picture.pixels = c.pixels;
    for (std::size_t n = 0; n < picture.dac.size(); ++n) {
      picture.dac[n] = static_cast<std::uint8_t>(1 + n % 63);
    }
    if (c.black_entry >= 0) {
      for (std::size_t k = 0; k < 3; ++k) picture.dac[std::size_t(c.black_entry) * 3 + k] = 0;
    }
    std::vector<std::uint8_t> indices;
    std::array<std::uint8_t, 768> palette{};
    ScaleNearestIndexed(picture, 8, 3, indices, palette);
    ASSERT_EQ(indices.size(), 24u);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 8; ++x) {
        const std::uint8_t got = indices[static_cast<std::size_t>(y * 8 + x)];
        if (x >= 2 && x < 6) {
          EXPECT_EQ(got, c.pixels[static_cast<std::size_t>(y * 4 + x - 2)]);
        } else {
          EXPECT_EQ(got, c.expected_bar);
        }
      }
    }
    const std::size_t bar = static_cast<std::size_t>(c.expected_bar) * 3;
    EXPECT_EQ(palette[bar] | palette[bar + 1] | palette[bar + 2], 0);
    // Every entry the picture uses keeps the DAC's colour, widened.
    for (std::size_t n = 0; n < 12 * 3; ++n) EXPECT_EQ(palette[n], WidenDacLevel(picture.dac[n]));
  }
}

}  // namespace
}  // namespace vgashow
