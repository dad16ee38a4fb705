#pragma once

#include "effects/machine.h"

namespace vgashow {

// WorkBuffer1 through the zoom map into WorkBuffer2 and the Screen, every
// frame. ZoomFactor starts at 0; from Position 11 on it grows by one a frame
// while the frame's query reports 11 and shrinks by one while it reports 12.
// Ends with the first frame whose query reports 13, which is still drawn.
void ZoomPulse(Machine& machine);

// Goes straight on from the zoom pulse: every frame ten boxes into
// WorkBuffer1 and one more step of ZoomFactor, then the zoom. Ends after the
// first frame whose query reports Row 48 or more.
void ScatterZoom(Machine& machine);

}  // namespace vgashow
