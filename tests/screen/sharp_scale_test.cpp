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
// the 4:3 area. The exact levels, before rounding.
std::vector<double> ReferenceLevels(const Picture& picture, const DacLevels& dac, int target_width,
                                    int target_height) {
  std::vector<double> rgb(static_cast<std::size_t>(target_width) * target_height * 3, 0);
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
        rgb[(static_cast<std::size_t>(area.y + y) * target_width + area.x + x) * 3 + c] = level;
      }
    }
  }
  return rgb;
}

// The model's levels rounded to the nearest.
std::vector<std::uint8_t> Reference(const Picture& picture, const DacLevels& dac, int target_width,
                                    int target_height) {
  const std::vector<double> levels = ReferenceLevels(picture, dac, target_width, target_height);
  std::vector<std::uint8_t> rgb(levels.size());
  for (std::size_t n = 0; n < levels.size(); ++n) {
    rgb[n] = static_cast<std::uint8_t>(std::lround(levels[n]));
  }
  return rgb;
}

struct SizeCase {
  int source_width, source_height, target_width, target_height;
};

// The bytes of a pixel layout, as the cases below write them.
constexpr auto R = PixelByte::kRed;
constexpr auto G = PixelByte::kGreen;
constexpr auto B = PixelByte::kBlue;
constexpr auto X = PixelByte::kFiller;

// A picture size and a pixel layout to scale it into.
struct LayoutCase {
  SizeCase size;
  PixelLayout layout;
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

// Within one level is not enough to see a blend cut down instead of
// rounded: over the blended pixels (an exact level at least a twentieth
// from a whole one, and from a half, which may go either way) the errors
// against the exact level average out near zero, where cutting down leaves
// about half a level. Through the three-byte
// path and through the four-byte words, whose blends of whole rows are made
// in 8 bits.
TEST(SharpScalerTest, BlendsAreRoundedToTheNearestLevelOnAverage) {
  const LayoutCase cases[] = {
      {{320, 200, 1280, 960}, {3, {R, G, B, X}, 0}},  // blended down only
      {{320, 200, 1280, 960}, {4, {R, G, B, X}, 0}},  // the same in 8-bit blends of words
      {{640, 480, 800, 600}, {3, {R, G, B, X}, 0}},   // blended both ways
      {{640, 480, 1000, 750}, {4, {R, G, B, X}, 0}},
  };
  std::uint32_t seed = 70;
  for (const LayoutCase& c : cases) {
    const SizeCase& size = c.size;
    SCOPED_TRACE(Name(size) + " in " + std::to_string(c.layout.bytes_per_pixel) + " bytes");
    const Picture picture = RandomPicture(size.source_width, size.source_height, seed++);
    const DacLevels dac = RandomDac(seed++);
    const SharpScaler scaler(size.source_width, size.source_height, size.target_width,
                             size.target_height);
    const int bytes = c.layout.bytes_per_pixel;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size.target_width) * size.target_height *
                                  bytes);
    scaler.Scale(picture.indices.data(), dac, c.layout, out.data(),
                 std::ptrdiff_t{size.target_width} * bytes);
    const std::vector<double> exact =
        ReferenceLevels(picture, dac, size.target_width, size.target_height);
    double error_sum = 0;
    long blended = 0;
    for (std::size_t pixel = 0; pixel < exact.size() / 3; ++pixel) {
      for (std::size_t channel = 0; channel < 3; ++channel) {
        const double level = exact[pixel * 3 + channel];
        const double fraction = level - std::floor(level);
        if (fraction < 0.05 || fraction > 0.95 || std::abs(fraction - 0.5) < 0.05) continue;
        error_sum += out[pixel * static_cast<std::size_t>(bytes) + channel] - level;
        ++blended;
      }
    }
    ASSERT_GT(blended, 5'000);
    EXPECT_NEAR(error_sum / static_cast<double>(blended), 0.0, 0.05);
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
  struct AreaCase {
    SizeCase size;
    PixelRect area;
  };
  const AreaCase cases[] = {
      {{320, 200, 1600, 960}, {160, 0, 1280, 960}},  // bars left and right
      {{640, 480, 640, 640}, {0, 80, 640, 480}},     // bars above and below
  };
  for (const AreaCase& c : cases) {
    SCOPED_TRACE(Name(c.size));
    const SharpScaler scaler(c.size.source_width, c.size.source_height, c.size.target_width,
                             c.size.target_height);
    EXPECT_EQ(scaler.Area().x, c.area.x);
    EXPECT_EQ(scaler.Area().y, c.area.y);
    EXPECT_EQ(scaler.Area().width, c.area.width);
    EXPECT_EQ(scaler.Area().height, c.area.height);
  }
}

// Where no blend is due, a window pixel is its picture pixel's colour
// exactly: every pixel at the same size (the DAC conversion alone) and at a
// whole scale on both axes (640x480 in 1280x960, which the window draws
// with nearest sampling: clean 2x2 blocks); at 320x200 in 1280x960 the
// window pixel under each picture pixel's centre.
TEST(SharpScalerTest, WhereNoBlendIsDueEachWindowPixelIsItsPicturePixelExactly) {
  struct ExactCase {
    SizeCase size;
    bool every_pixel;  // else the pixels under the picture pixels' centres
    std::uint32_t seed;
  };
  const ExactCase cases[] = {
      {{640, 480, 640, 480}, true, 99},
      {{640, 480, 1280, 960}, true, 7},
      {{320, 200, 1280, 960}, false, 11},
  };
  for (const ExactCase& c : cases) {
    const SizeCase& size = c.size;
    SCOPED_TRACE(Name(size));
    const Picture picture = RandomPicture(size.source_width, size.source_height, c.seed);
    const DacLevels dac = RandomDac(c.seed + 1);
    const SharpScaler scaler(size.source_width, size.source_height, size.target_width,
                             size.target_height);
    const std::vector<std::uint8_t> rgb = Scaled(scaler, picture, dac);
    int wrong = 0;
    const auto check = [&](int target_x, int target_y, int source_x, int source_y) {
      const std::uint8_t index =
          picture.indices[static_cast<std::size_t>(source_y) * size.source_width + source_x];
      for (int channel = 0; channel < 3; ++channel) {
        wrong += rgb[(static_cast<std::size_t>(target_y) * size.target_width + target_x) * 3 +
                     channel] != WidenDacLevel(dac[index * 3 + channel]);
      }
    };
    if (c.every_pixel) {
      for (int y = 0; y < size.target_height; ++y) {
        for (int x = 0; x < size.target_width; ++x) {
          check(x, y, x * size.source_width / size.target_width,
                y * size.source_height / size.target_height);
        }
      }
    } else {
      for (int y = 0; y < size.source_height; ++y) {
        for (int x = 0; x < size.source_width; ++x) {
          check(static_cast<int>((x + 0.5) * size.target_width / size.source_width),
                static_cast<int>((y + 0.5) * size.target_height / size.source_height), x, y);
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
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

// A picture drawn whole and then only where it changed ends as the new
// picture drawn whole, and the rectangles name exactly the rows that differ
// between the two drawings; a row showing no changed source row is left
// untouched, bars too.
TEST(SharpScalerTest, DrawingOnlyTheChangedRowsEndsAsDrawingTheWhole) {
  struct ChangeCase {
    SizeCase size;
    PixelLayout layout;
    std::vector<int> rows;  // the source rows that change
  };
  const ChangeCase cases[] = {
      {{320, 200, 1280, 960}, {4, {B, G, R, X}, 0}, {0, 1, 57, 199}},   // words, rows blended
      {{320, 200, 1280, 1000}, {4, {B, G, R, X}, 0}, {100}},            // bars above and below
      {{640, 480, 800, 600}, {4, {B, G, R, X}, 0xFF}, {3, 4, 5, 479}},  // blended both ways
      {{320, 200, 640, 480}, {3, {R, G, B, X}, 0}, {10, 150}},
      {{320, 200, 1280, 960}, {4, {B, G, R, X}, 0}, {}},  // nothing changed
  };
  std::uint32_t seed = 90;
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(Name(c.size));
    const SizeCase& size = c.size;
    const Picture before = RandomPicture(size.source_width, size.source_height, seed++);
    Picture after = before;
    std::vector<std::uint8_t> changed(static_cast<std::size_t>(size.source_height), 0);
    for (const int row : c.rows) {
      changed[static_cast<std::size_t>(row)] = 1;
      for (int x = 0; x < size.source_width; x += 7) {
        after.indices[static_cast<std::size_t>(row * size.source_width + x)] ^= 0x5A;
      }
    }
    const DacLevels dac = RandomDac(seed++);
    const SharpScaler scaler(size.source_width, size.source_height, size.target_width,
                             size.target_height);
    const std::ptrdiff_t pitch = std::ptrdiff_t{size.target_width} * c.layout.bytes_per_pixel;
    std::vector<std::uint8_t> drawn(static_cast<std::size_t>(pitch) * size.target_height);
    scaler.Scale(before.indices.data(), dac, c.layout, drawn.data(), pitch);
    const std::vector<std::uint8_t> old = drawn;
    std::vector<std::uint8_t> whole(drawn.size());
    scaler.Scale(after.indices.data(), dac, c.layout, whole.data(), pitch);
    const std::vector<PixelRect> rects =
        scaler.ScaleChanged(after.indices.data(), dac, c.layout, drawn.data(), pitch, changed);
    EXPECT_EQ(drawn, whole);
    std::vector<bool> in_rects(static_cast<std::size_t>(size.target_height), false);
    for (const PixelRect& rect : rects) {
      EXPECT_EQ(rect.x, scaler.Area().x);
      EXPECT_EQ(rect.width, scaler.Area().width);
      for (int y = rect.y; y < rect.y + rect.height; ++y) {
        in_rects[static_cast<std::size_t>(y)] = true;
      }
    }
    for (int y = 0; y < size.target_height; ++y) {
      const auto* a = &old[static_cast<std::size_t>(y * pitch)];
      const auto* b = &whole[static_cast<std::size_t>(y * pitch)];
      const bool differs = !std::equal(a, a + pitch, b);
      // A row that shows a changed source row is in the rectangles even
      // where the change rounds away; one that differs always is.
      EXPECT_TRUE(!differs || in_rects[static_cast<std::size_t>(y)]) << "row " << y;
    }
    EXPECT_EQ(rects.empty(), c.rows.empty());
  }
}

TEST(SharpScalerTest, RefusesEmptySizes) {
  EXPECT_THROW(SharpScaler(0, 200, 640, 480), std::invalid_argument);
  EXPECT_THROW(SharpScaler(320, 0, 640, 480), std::invalid_argument);
  EXPECT_THROW(SharpScaler(320, 200, 0, 480), std::invalid_argument);
  EXPECT_THROW(SharpScaler(320, 200, 640, -1), std::invalid_argument);
}

}  // namespace
}  // namespace vgashow
