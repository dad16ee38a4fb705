/*
 * Zooms WorkBuffer1 through WorkBuffer2 to the Screen, one frame per pass, while the music's
 * Position and Row decide how the scale changes and when each effect ends. Both effects share
 * machine.zoom_factor, so ScatterZoom carries on from the scale ZoomPulse left.
 */
#include "effects/zoom_pulse.h"

#include "effects/smoke_kernels.h"
#include "effects/zoom_kernel.h"

namespace vgashow {
namespace {
constexpr std::int16_t kStartPosition = 11;
constexpr std::uint16_t kGrowPosition = 11;
constexpr std::uint16_t kShrinkPosition = 12;
constexpr std::uint16_t kEndPosition = 13;
constexpr std::uint16_t kScatterEndRow = 48;

// ZoomFactor steps wrap in 16 bits.
std::int16_t Stepped(std::int16_t zoom_factor, int by) {
  return static_cast<std::int16_t>(zoom_factor + by);
}

void DrawZoomFrame(Machine& machine) {
  ZoomResample(machine.WorkBuffer(1), machine.WorkBuffer(2), machine.zoom_factor);
  CopyBuffer(machine.platform, machine.WorkBuffer(2), machine.Screen());
}
}  // namespace

void ZoomPulse(Machine& machine) {
  // At factor 0 every pixel reads source offset 0, so the frame is one flat colour; factor 20
  // shows the picture unscaled.
  machine.zoom_factor = 0;
  machine.music.WaitForPosition(kStartPosition);
  for (;;) {
    machine.music.QueryMusicInfo();
    const std::uint16_t position = machine.music.Info().Position;
    if (position == kGrowPosition) machine.zoom_factor = Stepped(machine.zoom_factor, 1);
    if (position == kShrinkPosition) machine.zoom_factor = Stepped(machine.zoom_factor, -1);
    DrawZoomFrame(machine);
    if (position == kEndPosition) return;
  }
}

void ScatterZoom(Machine& machine) {
  // The test comes last, so one frame is drawn even when Row is already past the end.
  do {
    ScatterBoxes(machine.WorkBuffer(1), machine.random);
    machine.zoom_factor = Stepped(machine.zoom_factor, 1);
    DrawZoomFrame(machine);
    machine.music.QueryMusicInfo();
  } while (machine.music.Info().Row < kScatterEndRow);
}

}  // namespace vgashow
