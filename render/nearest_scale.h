#pragma once

#include <cstdint>

#include "platform/display_snapshot.h"

namespace vgashow {

// The picture filling the 4:3 area of an RGB image of `width` x `height`
// (the rest black), each image pixel taking the colour of the picture pixel
// under its centre: no colour but the DAC's own, so a frame never holds more
// than 256 colours (what a GIF frame's palette holds), at the cost of picture
// pixels one image pixel wider or taller than their neighbours where the
// scale is not whole. `rgb` has room for width * height * 3 bytes; a
// snapshot with no picture gives a black image.
void ScaleNearest(const DisplaySnapshot& picture, int width, int height, std::uint8_t* rgb);

}  // namespace vgashow
