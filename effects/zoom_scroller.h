#pragma once

#include "effects/machine.h"

namespace vgashow {

// The zoom scroller: WorkBuffer2 resampled into the even columns of
// WorkBuffer1, drifting one byte further every frame, with WorkBuffer4 laid
// over it while the last query reported Position 5, and the palette turning
// a step a frame. Starts at Position 4 with ScrollOffset 0; ends after the
// first frame whose query reports Row 56 or more together with Position 5
// or more.
void ZoomScroller(Machine& machine);

}  // namespace vgashow
