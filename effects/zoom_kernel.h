#pragma once

#include <array>
#include <cstdint>

#include "platform/display.h"

namespace vgashow {

// The zoom's source offset of destination pixel (x, y) at factor z: x z and
// y z wrap to signed 16 bits and are divided by 20, truncating toward 0,
// into a source column and row; row * 320 + column wraps modulo 65,536.
constexpr std::uint16_t ZoomSourceOffset(int x, int y, std::int16_t zoom_factor) {
  const auto column = static_cast<std::int16_t>(static_cast<std::uint16_t>(x * zoom_factor)) / 20;
  const auto row = static_cast<std::int16_t>(static_cast<std::uint16_t>(y * zoom_factor)) / 20;
  return static_cast<std::uint16_t>(row * kScreenWidth + column);
}

// The map of one factor in two parts: the source offset of pixel (x, y) is
// column_part[x] + row_part[y], modulo 65,536.
struct ZoomMap {
  std::array<std::uint16_t, kScreenWidth> column_part{};
  std::array<std::uint16_t, kScreenHeight> row_part{};
};

ZoomMap MakeZoomMap(std::int16_t zoom_factor);

// Fills every byte of `destination` from `source` through the zoom map at
// factor `zoom_factor` (ZoomFactor, the scale in twentieths). An offset past
// the source picture, from 64,000 to 65,535, gives 0.
void ZoomResample(const FrameBuffer& source, FrameBuffer& destination, std::int16_t zoom_factor);

}  // namespace vgashow
