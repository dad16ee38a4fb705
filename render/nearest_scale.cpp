#include "render/nearest_scale.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "screen/sharp_scale.h"

namespace vgashow {

void ScaleNearest(const DisplaySnapshot& picture, int width, int height, std::uint8_t* rgb) {
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
  std::fill(rgb, rgb + bytes, std::uint8_t{0});
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() <
          static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height)) {
    return;
  }
  const PixelRect area = FitFourByThree(width, height);
  std::vector<int> source_x(static_cast<std::size_t>(std::max(area.width, 0)));
  for (int x = 0; x < area.width; ++x) {
    source_x[static_cast<std::size_t>(x)] =
        static_cast<int>((2 * static_cast<long long>(x) + 1) * picture.width / (2 * area.width));
  }
  for (int y = 0; y < area.height; ++y) {
    const int from_y =
        static_cast<int>((2 * static_cast<long long>(y) + 1) * picture.height / (2 * area.height));
    const std::uint8_t* row =
        picture.pixels.data() + static_cast<std::size_t>(from_y) * picture.width;
    std::uint8_t* out =
        rgb + (static_cast<std::size_t>(area.y + y) * width + static_cast<std::size_t>(area.x)) * 3;
    for (int x = 0; x < area.width; ++x) {
      const std::size_t entry = std::size_t{row[source_x[static_cast<std::size_t>(x)]]} * 3;
      for (std::size_t c = 0; c < 3; ++c) *out++ = WidenDacLevel(picture.dac[entry + c]);
    }
  }
}

}  // namespace vgashow
