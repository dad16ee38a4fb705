/*
 * Runs smoke as a feedback loop: each frame adds to and blurs the result of the one before.
 */
#include "effects/smoke_burst.h"

#include "effects/palette_rotation.h"
#include "effects/smoke_kernels.h"

namespace vgashow {
namespace {
constexpr std::uint16_t kEndRow = 48;
}  // namespace

void SmokeBurst(Machine& machine, bool rotate_palette) {
  FrameBuffer& smoke = machine.WorkBuffer(1);
  FrameBuffer& frame = machine.WorkBuffer(2);
  do {
    ScatterBoxes(smoke, machine.random);
    SmokeBlur(smoke);
    // The bands are blanked in a copy, so their zeros don't feed into the next frame's blur.
    CopyBuffer(smoke, frame);
    BlankBands(frame);
    CopyBuffer(machine.platform, frame, machine.Screen());
    if (rotate_palette) RotatePalette(machine);
    machine.music.QueryMusicInfo();
  } while (machine.music.Info().Row < kEndRow);
}

}  // namespace vgashow
