#pragma once

#include "screen/palette.h"

namespace vgashow {

// Turns entries 1 to 255 one place down, as a ring: entry i takes entry
// i + 1 and entry 255 takes the old entry 1. Entry 0 stays. After 255 turns
// the palette is back where it started.
void RotatePalette(Palette& palette);

}  // namespace vgashow
