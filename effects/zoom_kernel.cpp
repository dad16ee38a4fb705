#include "effects/zoom_kernel.h"

#include <algorithm>
#include <cstring>

namespace vgashow {

ZoomMap MakeZoomMap(std::int16_t zoom_factor) {
  ZoomMap map;
  for (int x = 0; x < kScreenWidth; ++x) map.column_part[x] = ZoomSourceOffset(x, 0, zoom_factor);
  for (int y = 0; y < kScreenHeight; ++y) map.row_part[y] = ZoomSourceOffset(0, y, zoom_factor);
  return map;
}

void ZoomResample(const FrameBuffer& source, FrameBuffer& destination, std::int16_t zoom_factor) {
  // Every 16-bit offset can be looked up without a test: the source, then 0
  // from its end up to 65,535.
  std::array<std::uint8_t, 65536> padded;
  std::memcpy(padded.data(), source.data(), kScreenBytes);
  std::fill(padded.begin() + kScreenBytes, padded.end(), std::uint8_t{0});

  const ZoomMap map = MakeZoomMap(zoom_factor);
  std::array<std::uint16_t, kScreenWidth> offsets{};
  for (int y = 0; y < kScreenHeight; ++y) {
    // The row's offsets first, all at once; then the lookups, which are
    // independent of one another.
    for (int x = 0; x < kScreenWidth; ++x) {
      offsets[x] = static_cast<std::uint16_t>(map.row_part[y] + map.column_part[x]);
    }
    std::uint8_t* out = destination.data() + y * kScreenWidth;
    static_assert(kScreenWidth % 4 == 0);
    for (int x = 0; x < kScreenWidth; x += 4) {
      out[x] = padded[offsets[x]];
      out[x + 1] = padded[offsets[x + 1]];
      out[x + 2] = padded[offsets[x + 2]];
      out[x + 3] = padded[offsets[x + 3]];
    }
  }
}

}  // namespace vgashow
