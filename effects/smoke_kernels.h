#pragma once

#include <cstdint>

#include "platform/display.h"
#include "platform/random.h"

namespace vgashow {

// The boxes of one smoke frame.
inline constexpr int kBoxesPerFrame = 10;
// Box side in pixels, and the row stride the boxes are laid with: 260 bytes,
// not a picture row, so each box comes out as a slanted stack of strips.
inline constexpr int kBoxSide = 25;
inline constexpr int kBoxStride = 260;

// Adds ten boxes of brightness to `buffer`. Each box draws four numbers (an
// unused one below 255, the row origin below 174, the column origin below
// 295, the step below 9) and adds its step, wrapping modulo 256, to the 25
// strips of 25 bytes that start at row origin * 260 + column origin.
void ScatterBoxes(FrameBuffer& buffer, RandomGenerator& random);

// One box: adds `step`, wrapping, to the 25 x 25 bytes at y * 260 + x for y
// from `y0` and x from `x0`. y0 up to 173 and x0 up to 294 keep it inside.
void AddBox(FrameBuffer& buffer, int y0, int x0, std::uint8_t step);

// One in-place averaging pass in ascending order: each byte becomes the sum
// of the bytes 3 before, 2 after, 326 before and 320 after it, shifted right
// by 2. The taps behind have already been replaced in this pass, those ahead
// not yet; taps outside the buffer count 0.
void SmokeBlur(FrameBuffer& buffer);

// Rows 0 to 9 and 190 to 199 to 0.
void BlankBands(FrameBuffer& buffer);

}  // namespace vgashow
