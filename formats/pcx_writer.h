#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "screen/palette.h"

namespace vgashow {

// 256 entries of red, green, blue at 8 bits per level, as a PCX file holds them.
using PcxPalette = std::array<std::uint8_t, 768>;

// A 256-colour PCX file: version 5, run-length coded, 8 bits in one plane,
// runs never crossing a row's end, then 0x0C and the 768-byte palette.
// `pixels` holds width * height palette indices, row 0 first. Throws
// std::invalid_argument when the sizes do not fit the format or each other.
std::vector<std::uint8_t> WritePcx(int width, int height, const std::vector<std::uint8_t>& pixels,
                                   const PcxPalette& palette);

// DAC levels (6 bits) widened to 8 bits the way the display shows them;
// shifting each back right by 2 gives the 6-bit levels again.
PcxPalette WidenPalette(const Palette& palette);

}  // namespace vgashow
