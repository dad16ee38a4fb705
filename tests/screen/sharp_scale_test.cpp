#include "screen/sharp_scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/display.h"

namespace vgashow {
namespace {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> indices;
};

Picture RandomPicture(int width, int height, std::uint32_t seed) {
  std::mt19937 random(seed);
  Picture picture{width, height,
                  std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height)};
  for (auto& index : picture.indices) index = static_cast<std::uint8_t>(random() & 0xFF);
  return picture;
}

DacLevels RandomDac(std::uint32_t seed) {
  std::mt19937 random(seed);
  DacLevels dac{};
  for (auto& level : dac) level = static_cast<std::uint8_t>(random() % 64);
  return dac;
}

std::vector<std::uint8_t> Scaled(const SharpScaler& scaler, const Picture& picture,
                                 const DacLevels& dac) {
  std::vector<std::uint8_t> rgb(
      static_cast<std::size_t>(scaler.TargetWidth()) * scaler.TargetHeight() * 3, 0xAB);
  scaler.Scale(picture.indices.data(), dac, rgb.data());
  return rgb;
}

// The plain model: enlarge by PreScaleFactor on each axis with nearest
// sampling, then sample the enlarged picture bilinearly at each target
// pixel's centre, texel centres at +0.5, clamped at the edges; black outside
// the 4:3 area.
std::vector<std::uint8_t> Reference(const Picture& picture, const DacLevels& dac, int target_width,
                                    int target_height) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(target_width) * target_height * 3, 0);
  const PixelRect area = FitFourByThree(target_width, target_height);
  const int across = PreScaleFactor(picture.width, area.width);
  const int down = PreScaleFactor(picture.height, area.height);
  const int enlarged_width = picture.width * across;
  const int enlarged_height = picture.height * down;
  const auto enlarged = [&](int x, int y, int channel) {
    x = std::clamp(x, 0, enlarged_width - 1);
    y = std::clamp(y, 0, enlarged_height - 1);
    const std::uint8_t index =
        picture.indices[static_cast<std::size_t>(y / down) * picture.width + x / across];
    return static_cast<double>(WidenDacLevel(dac[index * 3 + channel]));
  };
  for (int y = 0; y < area.height; ++y) {
    const double v = (y + 0.5) * enlarged_height / area.height - 0.5;
    const int y0 = static_cast<int>(std::floor(v));
    const double fy = v - y0;
    for (int x = 0; x < area.width; ++x) {
      const double u = (x + 0.5) * enlarged_width / area.width - 0.5;
      const int x0 = static_cast<int>(std::floor(u));
      const double fx = u - x0;
      for (int c = 0; c < 3; ++c) {
        const double top = enlarged(x0, y0, c) * (1 - fx) + enlarged(x0 + 1, y0, c) * fx;
        const double bottom = enlarged(x0, y0 + 1, c) * (1 - fx) + enlarged(x0 + 1, y0 + 1, c) * fx;
        const double level = top * (1 - fy) + bottom * fy;
        rgb[(static_cast<std::size_t>(area.y + y) * target_width + area.x + x) * 3 + c] =
            static_cast<std::uint8_t>(std::lround(level));
      }
    }
  }
  return rgb;
}

struct SizeCase {
  int source_width, source_height, target_width, target_height;
};

std::string Name(const SizeCase& c) {
  std::ostringstream out;
  out << c.source_width << "x" << c.source_height << " to " << c.target_width << "x"
      << c.target_height;
  return out.str();
}

TEST(SharpScalerTest, MatchesThePlainModelWithinOneLevel) {
  const SizeCase cases[] = {
      {320, 200, 1280, 960}, {640, 480, 1280, 960}, {320, 200, 640, 480},  {320, 200, 333, 251},
      {640, 480, 800, 600},  {640, 480, 1000, 750}, {320, 200, 1600, 960}, {320, 200, 1280, 1100},
      {640, 480, 320, 240},  {640, 480, 97, 61},    {320, 200, 1, 1},      {320, 200, 2, 1},
      {320, 200, 1, 2},      {320, 200, 3, 3},      {640, 480, 7, 5},      {5, 3, 17, 29},
      {1, 1, 9, 9},          {2, 3, 1, 1},          {3, 1, 641, 479},
  };
  std::uint32_t seed = 1;
  for (const SizeCase& c : cases) {
    const Picture picture = RandomPicture(c.source_width, c.source_height, seed++);
    const DacLevels dac = RandomDac(seed++);
    const SharpScaler scaler(c.source_width, c.source_height, c.target_width, c.target_height);
    const std::vector<std::uint8_t> got = Scaled(scaler, picture, dac);
    const std::vector<std::uint8_t> want = Reference(picture, dac, c.target_width, c.target_height);
    ASSERT_EQ(got.size(), want.size()) << Name(c);
    int worst = 0;
    std::size_t worst_at = 0;
    for (std::size_t n = 0; n < got.size(); ++n) {
      const int difference = std::abs(int{got[n]} - int{want[n]});
      if (difference > worst) {
        worst = difference;
        worst_at = n;
      }
    }
    const int x = static_cast<int>(worst_at / 3 % static_cast<std::size_t>(c.target_width));
    const int y = static_cast<int>(worst_at / 3 / static_cast<std::size_t>(c.target_width));
    EXPECT_LE(worst, 1) << Name(c) << ": at (" << x << "," << y << ") channel " << worst_at % 3
                        << " got " << int{got[worst_at]} << ", want " << int{want[worst_at]};
  }
}

TEST(SharpScalerTest, AUniformPictureStaysUniformAndTheBarsAreBlack) {
  DacLevels dac{};
  dac[7 * 3] = 63;
  dac[7 * 3 + 1] = 21;
  dac[7 * 3 + 2] = 1;
  const SizeCase cases[] = {{320, 200, 1600, 960}, {320, 200, 1280, 1100}, {640, 480, 333, 251},
                            {320, 200, 1280, 960}, {5, 3, 2, 9},           {320, 200, 1, 1}};
  for (const SizeCase& c : cases) {
    Picture picture{
        c.source_width, c.source_height,
        std::vector<std::uint8_t>(static_cast<std::size_t>(c.source_width) * c.source_height, 7)};
    const SharpScaler scaler(c.source_width, c.source_height, c.target_width, c.target_height);
    const PixelRect area = scaler.Area();
    const PixelRect fitted = FitFourByThree(c.target_width, c.target_height);
    EXPECT_EQ(area.x, fitted.x);
    EXPECT_EQ(area.y, fitted.y);
    EXPECT_EQ(area.width, fitted.width);
    EXPECT_EQ(area.height, fitted.height);
    const std::vector<std::uint8_t> rgb = Scaled(scaler, picture, dac);
    int wrong_inside = 0;
    int lit_outside = 0;
    for (int y = 0; y < c.target_height; ++y) {
      for (int x = 0; x < c.target_width; ++x) {
        const std::uint8_t* pixel = &rgb[(static_cast<std::size_t>(y) * c.target_width + x) * 3];
        const bool inside =
            x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height;
        if (inside) {
          wrong_inside += pixel[0] != 255 || pixel[1] != 85 || pixel[2] != 4;
        } else {
          lit_outside += (pixel[0] | pixel[1] | pixel[2]) != 0;
        }
      }
    }
    EXPECT_EQ(wrong_inside, 0) << Name(c);
    EXPECT_EQ(lit_outside, 0) << Name(c);
  }
}

TEST(SharpScalerTest, TheBarsFallWhereTheWindowPutsThem) {
  const SharpScaler wide(320, 200, 1600, 960);
  EXPECT_EQ(wide.Area().x, 160);
  EXPECT_EQ(wide.Area().y, 0);
  EXPECT_EQ(wide.Area().width, 1280);
  EXPECT_EQ(wide.Area().height, 960);
  const SharpScaler tall(640, 480, 640, 640);
  EXPECT_EQ(tall.Area().x, 0);
  EXPECT_EQ(tall.Area().y, 80);
  EXPECT_EQ(tall.Area().width, 640);
  EXPECT_EQ(tall.Area().height, 480);
}

TEST(SharpScalerTest, SameSizeIsTheExactDacConversion) {
  const Picture picture = RandomPicture(640, 480, 99);
  const DacLevels dac = RandomDac(100);
  const SharpScaler scaler(640, 480, 640, 480);
  const std::vector<std::uint8_t> rgb = Scaled(scaler, picture, dac);
  int wrong = 0;
  for (std::size_t n = 0; n < picture.indices.size(); ++n) {
    for (std::size_t c = 0; c < 3; ++c) {
      wrong += rgb[n * 3 + c] != WidenDacLevel(dac[picture.indices[n] * 3 + c]);
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(SharpScalerTest, AWholeScaleIsNearestSamplingAlone) {
  // 640x480 in 1280x960 is 2x on both axes, which the window draws with
  // nearest sampling: every picture pixel becomes a clean 2x2 block.
  const Picture picture = RandomPicture(640, 480, 7);
  const DacLevels dac = RandomDac(8);
  const SharpScaler scaler(640, 480, 1280, 960);
  const std::vector<std::uint8_t> rgb = Scaled(scaler, picture, dac);
  int wrong = 0;
  for (int y = 0; y < 960; ++y) {
    for (int x = 0; x < 1280; ++x) {
      const std::uint8_t index = picture.indices[static_cast<std::size_t>(y / 2) * 640 + x / 2];
      for (int c = 0; c < 3; ++c) {
        wrong += rgb[(static_cast<std::size_t>(y) * 1280 + x) * 3 + c] !=
                 WidenDacLevel(dac[index * 3 + c]);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(SharpScalerTest, PictureCentresStaySharpAt320x200In1280x960) {
  // The window pixel under each picture pixel's centre shows that pixel's
  // colour unblended.
  const Picture picture = RandomPicture(320, 200, 11);
  const DacLevels dac = RandomDac(12);
  const SharpScaler scaler(320, 200, 1280, 960);
  const std::vector<std::uint8_t> rgb = Scaled(scaler, picture, dac);
  int wrong = 0;
  for (int y = 0; y < 200; ++y) {
    const int ty = static_cast<int>((y + 0.5) * 960 / 200);
    for (int x = 0; x < 320; ++x) {
      const int tx = static_cast<int>((x + 0.5) * 1280 / 320);
      const std::uint8_t index = picture.indices[static_cast<std::size_t>(y) * 320 + x];
      for (int c = 0; c < 3; ++c) {
        wrong += rgb[(static_cast<std::size_t>(ty) * 1280 + tx) * 3 + c] !=
                 WidenDacLevel(dac[index * 3 + c]);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(SharpScalerTest, WritesTheTargetImageAndNothingPastIt) {
  for (const SizeCase& c :
       {SizeCase{320, 200, 1, 1}, SizeCase{320, 200, 333, 251}, SizeCase{7, 3, 5, 100}}) {
    const Picture picture = RandomPicture(c.source_width, c.source_height, 5);
    const DacLevels dac = RandomDac(6);
    const SharpScaler scaler(c.source_width, c.source_height, c.target_width, c.target_height);
    const std::size_t bytes = static_cast<std::size_t>(c.target_width) * c.target_height * 3;
    std::vector<std::uint8_t> rgb(bytes + 64, 0xAB);
    scaler.Scale(picture.indices.data(), dac, rgb.data());
    EXPECT_TRUE(std::all_of(rgb.begin() + static_cast<long>(bytes), rgb.end(), [](std::uint8_t b) {
      return b == 0xAB;
    })) << Name(c);
  }
}

// A framebuffer word layout writes the RGB image's bytes where the layout
// places them, the filler byte everywhere (also in the black bars), and
// leaves the padding at the end of each row alone.
TEST(SharpScalerTest, WordLayoutsCarryTheRgbImage) {
  constexpr auto R = PixelByte::kRed;
  constexpr auto G = PixelByte::kGreen;
  constexpr auto B = PixelByte::kBlue;
  constexpr auto X = PixelByte::kFiller;
  struct LayoutCase {
    SizeCase size;
    PixelLayout layout;
  };
  const LayoutCase cases[] = {
      {{320, 200, 640, 480}, {4, {B, G, R, X}, 0}},      // XRGB8888 in memory
      {{320, 200, 1600, 960}, {4, {B, G, R, X}, 0xFF}},  // ARGB8888, bars left and right
      {{640, 480, 800, 700}, {4, {X, R, G, B}, 0xFF}},   // bars top and bottom
      {{320, 200, 333, 251}, {4, {R, G, B, X}, 0}},
      {{640, 480, 1280, 960}, {3, {B, G, R, X}, 0}},  // three bytes, colours swapped
      // The window on a 1920x1080 desktop, both modes: whole DAC words across.
      {{320, 200, 1280, 960}, {4, {B, G, R, X}, 0}},
      {{640, 480, 1280, 960}, {4, {B, G, R, X}, 0}},
      {{320, 200, 1280, 1000}, {4, {R, G, B, X}, 0xFF}},  // and bars above and below
  };
  std::uint32_t seed = 40;
  for (const LayoutCase& c : cases) {
    const SizeCase& size = c.size;
    const Picture picture = RandomPicture(size.source_width, size.source_height, seed++);
    const DacLevels dac = RandomDac(seed++);
    const SharpScaler scaler(size.source_width, size.source_height, size.target_width,
                             size.target_height);
    const std::vector<std::uint8_t> rgb = Scaled(scaler, picture, dac);
    const int bytes = c.layout.bytes_per_pixel;
    const std::ptrdiff_t pitch = std::ptrdiff_t{size.target_width} * bytes + 12;
    std::vector<std::uint8_t> words(static_cast<std::size_t>(pitch) * size.target_height, 0xAB);
    scaler.Scale(picture.indices.data(), dac, c.layout, words.data(), pitch);
    int wrong = 0;
    int padding_touched = 0;
    for (int y = 0; y < size.target_height; ++y) {
      const std::uint8_t* row = &words[static_cast<std::size_t>(y * pitch)];
      for (int x = 0; x < size.target_width; ++x) {
        const std::uint8_t* want = &rgb[(static_cast<std::size_t>(y) * size.target_width + x) * 3];
        for (int n = 0; n < bytes; ++n) {
          const PixelByte kind = c.layout.bytes[static_cast<std::size_t>(n)];
          const std::uint8_t expected =
              kind == PixelByte::kFiller ? c.layout.filler : want[static_cast<int>(kind)];
          wrong += row[x * bytes + n] != expected;
        }
      }
      for (std::ptrdiff_t n = std::ptrdiff_t{size.target_width} * bytes; n < pitch; ++n) {
        padding_touched += row[n] != 0xAB;
      }
    }
    EXPECT_EQ(wrong, 0) << Name(size);
    EXPECT_EQ(padding_touched, 0) << Name(size);
  }
  const SharpScaler scaler(2, 2, 4, 3);
  std::vector<std::uint8_t> out(64);
  const std::uint8_t indices[4] = {};
  EXPECT_THROW(scaler.Scale(indices, DacLevels{}, PixelLayout{2}, out.data(), 16),
               std::invalid_argument);
}

TEST(SharpScalerTest, RefusesEmptySizes) {
  EXPECT_THROW(SharpScaler(0, 200, 640, 480), std::invalid_argument);
  EXPECT_THROW(SharpScaler(320, 0, 640, 480), std::invalid_argument);
  EXPECT_THROW(SharpScaler(320, 200, 0, 480), std::invalid_argument);
  EXPECT_THROW(SharpScaler(320, 200, 640, -1), std::invalid_argument);
}

}  // namespace
}  // namespace vgashow
