#include "effects/scroller_kernels.h"

#include <cstddef>

namespace vgashow {
namespace {
// Destination row i starts 638 i + 321 bytes into the source: twice 319, not
// twice 320, which slants the picture two pixels left per row.
constexpr unsigned kSourceRowStep = 638;
constexpr unsigned kSourceStart = 321;
constexpr int kSamplesPerRow = kScreenWidth / 2;
}  // namespace

void ScrollerResample(const FrameBuffer& source, FrameBuffer& destination,
                      std::uint16_t scroll_offset) {
  for (int i = 0; i < kScreenHeight; ++i) {
    const auto row_start = static_cast<std::uint16_t>(kSourceRowStep * static_cast<unsigned>(i) +
                                                      kSourceStart + scroll_offset);
    std::uint8_t* out = destination.data() + i * kScreenWidth;
    for (int j = 0; j < kSamplesPerRow; ++j) {
      const auto offset = static_cast<std::uint16_t>(row_start + 2 * j);
      out[2 * j] = offset < kScreenBytes ? source[offset] : std::uint8_t{0};
    }
  }
}

void OverlayPicture(const FrameBuffer& overlay, FrameBuffer& destination) {
  for (std::size_t p = 0; p < kScreenBytes; ++p) {
    const std::uint8_t pixel = overlay[p];
    destination[p] = pixel != 0 ? pixel : destination[p];
  }
}

}  // namespace vgashow
