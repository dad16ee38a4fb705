#pragma once

#include "effects/machine.h"

namespace vgashow {

// Turns the picture in WorkBuffer1 into smoke, a frame at a time: ten boxes
// and a blur pass on WorkBuffer1, which keeps the smoke from frame to frame,
// then a copy with blanked bands through WorkBuffer2 to the Screen. With
// `rotate_palette` (rotatePalette) set, the palette also turns a step each
// frame. Ends after the first frame whose query reports Row 48 or more.
void SmokeBurst(Machine& machine, bool rotate_palette);

}  // namespace vgashow
