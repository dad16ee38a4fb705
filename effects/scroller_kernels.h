#pragma once

#include <cstdint>

#include "platform/display.h"

namespace vgashow {

// Fills the even columns of `destination` with `source` at half height,
// slanted: destination row i, column 2j takes the source byte at
// (638 i + 2 j + 321 + scroll_offset) modulo 65,536, or 0 where that lies
// past the picture (64,000 and up). The odd columns are left alone.
void ScrollerResample(const FrameBuffer& source, FrameBuffer& destination,
                      std::uint16_t scroll_offset);

// Copies every non-zero byte of `overlay` to the same offset of
// `destination`; 0 is transparent.
void OverlayPicture(const FrameBuffer& overlay, FrameBuffer& destination);

}  // namespace vgashow
