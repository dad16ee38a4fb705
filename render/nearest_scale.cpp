/*
 * Scales a display picture to a given size by nearest pixel, as palette indices or as RGB. The
 * picture goes into the area FitFourByThree gives, and the rest is black. ScaleNearestIndexed
 * collects the area's pixels first, because the choice of a black palette entry depends on which
 * indices they use; ScaleNearest runs it and looks each index up in the resulting palette.
 */
#include "render/nearest_scale.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "screen/sharp_scale.h"

namespace vgashow {
namespace {

constexpr std::size_t kColours = 256;

// Pixels beyond width * height are allowed and ignored; too few count as no picture, so the row
// reads below stay in bounds.
bool HasPicture(const DisplaySnapshot& picture) {
  return picture.width > 0 && picture.height > 0 &&
         picture.pixels.size() >=
             static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
}

// The entry the black outside the picture's area takes, made black in
// `palette` when it is an unused one.
std::uint8_t BlackEntry(const std::vector<std::uint8_t>& indices,
                        std::array<std::uint8_t, 768>& palette) {
  // Tried in order: an entry already black, an unused entry turned black, and, when all 256 are in
  // use, the darkest one, as changing it would recolour the picture.
  std::size_t darkest = 0;
  // One above the largest possible sum, 765, so the first entry is always taken.
  unsigned darkest_sum = 3 * 255 + 1;
  for (std::size_t n = 0; n < kColours; ++n) {
    const unsigned sum = unsigned{palette[n * 3]} + palette[n * 3 + 1] + palette[n * 3 + 2];
    if (sum == 0) return static_cast<std::uint8_t>(n);
    if (sum < darkest_sum) {
      darkest_sum = sum;
      darkest = n;
    }
  }
  std::array<bool, kColours> used{};
  for (const std::uint8_t index : indices) used[index] = true;
  const auto unused = std::find(used.begin(), used.end(), false);
  if (unused == used.end()) return static_cast<std::uint8_t>(darkest);
  const auto entry = static_cast<std::size_t>(unused - used.begin());
  std::fill_n(palette.begin() + static_cast<std::ptrdiff_t>(entry * 3), 3, std::uint8_t{0});
  return static_cast<std::uint8_t>(entry);
}

}  // namespace

void ScaleNearestIndexed(const DisplaySnapshot& picture, int width, int height,
                         std::vector<std::uint8_t>& indices,
                         std::array<std::uint8_t, 768>& palette) {
  // Comes first because BlackEntry compares these 8-bit levels and may overwrite one entry.
  for (std::size_t n = 0; n < palette.size(); ++n) palette[n] = WidenDacLevel(picture.dac[n]);
  const PixelRect area = HasPicture(picture) ? FitFourByThree(width, height) : PixelRect{};
  // The area first, into an image whose rest is filled once the black
  // entry is known.
  indices.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  std::vector<int> source_x(static_cast<std::size_t>(std::max(area.width, 0)));
  for (int x = 0; x < area.width; ++x) {
    // Samples at the middle of each target pixel. From 320 to 640 wide, x = 1 gives 3 * 320 / 1280
    // = 0, x = 2 gives 1, and x = 639 gives 319, so the result stays below the source width.
    source_x[static_cast<std::size_t>(x)] =
        static_cast<int>((2 * static_cast<long long>(x) + 1) * picture.width / (2 * area.width));
  }
  std::vector<std::uint8_t> shown;
  shown.reserve(static_cast<std::size_t>(std::max(area.width, 0)) *
                static_cast<std::size_t>(std::max(area.height, 0)));
  for (int y = 0; y < area.height; ++y) {
    const int from_y =
        static_cast<int>((2 * static_cast<long long>(y) + 1) * picture.height / (2 * area.height));
    const std::uint8_t* row =
        picture.pixels.data() + static_cast<std::size_t>(from_y) * picture.width;
    for (int x = 0; x < area.width; ++x)
      shown.push_back(row[source_x[static_cast<std::size_t>(x)]]);
  }
  // With no border to fill, the palette is left alone, and the 0 is overwritten everywhere by the
  // copy below.
  const bool full = area.width == width && area.height == height;
  const std::uint8_t black = full ? 0 : BlackEntry(shown, palette);
  std::fill(indices.begin(), indices.end(), black);
  for (int y = 0; y < area.height; ++y) {
    std::copy_n(shown.begin() + static_cast<std::ptrdiff_t>(y) * area.width, area.width,
                indices.begin() + static_cast<std::ptrdiff_t>(area.y + y) * width + area.x);
  }
}

// Writes width * height * 3 bytes, which `rgb` must have room for.
void ScaleNearest(const DisplaySnapshot& picture, int width, int height, std::uint8_t* rgb) {
  std::vector<std::uint8_t> indices;
  std::array<std::uint8_t, 768> palette{};
  ScaleNearestIndexed(picture, width, height, indices, palette);
  for (const std::uint8_t index : indices) {
    const std::size_t entry = std::size_t{index} * 3;
    for (std::size_t c = 0; c < 3; ++c) *rgb++ = palette[entry + c];
  }
}

}  // namespace vgashow
