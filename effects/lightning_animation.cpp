/*
 * Plays a lightning sequence from frames decoded in advance, so the timed loop only copies
 * buffers, waits and polls the music.
 */
#include "effects/lightning_animation.h"

#include <array>

#include "pictures/picture_stream.h"

namespace vgashow {
namespace {
constexpr int kChannel = 2;
constexpr std::int16_t kStartPosition = 14;
constexpr std::uint16_t kEndPosition = 16;
constexpr std::uint16_t kFrameDelayMs = 20;
// One cycle: forwards through the seven frames and back, the end frames
// once each.
constexpr std::array<int, 12> kCycle = {1, 2, 3, 4, 5, 6, 7, 6, 5, 4, 3, 2};
}  // namespace

void LightningAnimation(Machine& machine, std::string_view file_name) {
  OpenChannel(machine.channels, file_name, kChannel);
  // The palette comes first in the file, so it has to be read before the frames.
  LoadChannelPalette(machine.channels, kChannel, machine.palettes);
  for (int n = 1; n <= kWorkBufferCount; ++n) {
    DecodePicture(machine.WorkBuffer(n), machine.channels, kChannel, machine.palettes);
  }
  CloseChannel(machine.channels, kChannel);

  machine.music.WaitForPosition(kStartPosition);
  // Clearing first keeps the old picture from showing in the new colours.
  ClearBuffer(machine.Screen());
  UploadPicturePalette(machine.display(), machine.palettes);
  do {
    for (int n : kCycle) {
      CopyBuffer(machine.platform, machine.WorkBuffer(n), machine.Screen());
      machine.platform.Delay(kFrameDelayMs);
    }
    // Asked once per cycle, after 12 * 20 = 240 ms of delays; the test is for equality, so
    // Position 16 has to outlast a cycle to be seen.
    machine.music.QueryMusicInfo();
  } while (machine.music.Info().Position != kEndPosition);
}

}  // namespace vgashow
