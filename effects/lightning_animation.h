#pragma once

#include <string_view>

#include "data/file_names.h"
#include "effects/machine.h"

namespace vgashow {

// Loads the palette and the seven frames of `file_name` into PicturePalette
// and WorkBuffer1 to WorkBuffer7 through DataChannel 2, which it closes
// again; waits for Position 14, clears the Screen and shows the palette;
// then plays the frames 1 to 7 and back to 2, 20 ms each, cycle after cycle,
// until the query after a cycle reports Position 16.
void LightningAnimation(Machine& machine, std::string_view file_name = kLightningFileName);

}  // namespace vgashow
