#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/display_snapshot.h"

namespace vgashow {

// The picture filling the 4:3 area of an image of `width` x `height`, as
// palette indices: each image pixel takes the index of the picture pixel
// under its centre, at the cost of picture pixels one image pixel wider or
// taller than their neighbours where the scale is not whole. `palette` is
// the DAC widened as the display widens it (WidenDacLevel), 256 entries of
// red, green, blue. The rest of the image is black: an entry of the DAC
// that is black, else an entry no picture pixel uses, made black, else (all
// 256 used, none black) the DAC's darkest entry. A snapshot with no picture
// gives a black image. `indices` becomes width * height bytes.
void ScaleNearestIndexed(const DisplaySnapshot& picture, int width, int height,
                         std::vector<std::uint8_t>& indices,
                         std::array<std::uint8_t, 768>& palette);

// The same image in RGB: no colour but the DAC's own, so a frame never
// holds more than 256 colours (what a GIF frame's palette holds). `rgb` has
// room for width * height * 3 bytes.
void ScaleNearest(const DisplaySnapshot& picture, int width, int height, std::uint8_t* rgb);

}  // namespace vgashow
