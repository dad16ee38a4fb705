/*
 * Draws a drifting, resampled picture in time with the music. Each pass resamples, overlays,
 * copies to the Screen, waits and turns the palette, then queries the music; that one query
 * decides both whether the loop ends and whether the next frame gets the overlay.
 */
#include "effects/zoom_scroller.h"

#include "effects/palette_rotation.h"
#include "effects/scroller_kernels.h"

namespace vgashow {
namespace {
constexpr std::int16_t kStartPosition = 4;
constexpr std::uint16_t kOverlayPosition = 5;
constexpr std::uint16_t kEndPosition = 5;
constexpr std::uint16_t kEndRow = 56;
constexpr std::uint16_t kFrameDelayMs = 10;

// Both must hold: Row 60 at Position 4 goes on, and so does Row 10 at Position 6.
bool ScrollerEnds(const MusicInfo& info) {
  return info.Row >= kEndRow && info.Position >= kEndPosition;
}
}  // namespace

void ZoomScroller(Machine& machine) {
  const FrameBuffer& source = machine.WorkBuffer(2);
  FrameBuffer& frame = machine.WorkBuffer(1);
  const FrameBuffer& overlay = machine.WorkBuffer(4);
  machine.scroll_offset = 0;
  machine.music.WaitForPosition(kStartPosition);
  do {
    ScrollerResample(source, frame, machine.scroll_offset);
    // The previous frame's query decides; the first frame follows the wait.
    if (machine.music.Info().Position == kOverlayPosition) OverlayPicture(overlay, frame);
    CopyBuffer(machine.platform, frame, machine.Screen());
    ++machine.scroll_offset;
    machine.platform.Delay(kFrameDelayMs);
    RotatePalette(machine);
    machine.music.QueryMusicInfo();
  } while (!ScrollerEnds(machine.music.Info()));
}

}  // namespace vgashow
