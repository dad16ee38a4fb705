#pragma once

#include "effects/machine.h"

namespace vgashow {

// One rotation step: PicturePalette entries 1 to 255 turn one place and the
// whole PicturePalette goes to the DAC. The zoom scroller and the second
// smoke burst run it once a frame.
void RotatePalette(Machine& machine);

// The palette rotation scene. Takes PicturePalette as CurrentPalette and as
// SavedPalette, waits for Position 7, shows WorkBuffer1 and turns the
// palette, a step every 10 ms, until a query reports Position 8; then gives
// PicturePalette back from SavedPalette and shows it.
void PaletteRotationScene(Machine& machine);

}  // namespace vgashow
