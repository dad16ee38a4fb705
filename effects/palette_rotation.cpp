/*
 * Animates a still picture by turning its palette alone; the pixels are copied to the screen once.
 * The scene works on the machine's shared picture palette and restores it at the end.
 */
#include "effects/palette_rotation.h"

#include "effects/rotation_kernel.h"

namespace vgashow {
namespace {
constexpr std::int16_t kStartPosition = 7;
constexpr std::uint16_t kEndPosition = 8;
constexpr std::uint16_t kStepDelayMs = 10;
}  // namespace

void RotatePalette(Machine& machine) {
  RotatePalette(machine.palettes.picture_palette);
  UploadPicturePalette(machine.display(), machine.palettes);
}

void PaletteRotationScene(Machine& machine) {
  Palettes& palettes = machine.palettes;
  palettes.current_palette = palettes.picture_palette;
  palettes.saved_palette = palettes.picture_palette;
  machine.music.WaitForPosition(kStartPosition);
  CopyBuffer(machine.platform, machine.WorkBuffer(1), machine.Screen());
  do {
    machine.platform.Delay(kStepDelayMs);
    RotatePalette(machine);
    machine.music.QueryMusicInfo();
  } while (machine.music.Info().Position != kEndPosition);
  // The loop can stop after any number of turns, and only a multiple of 255 would bring the
  // colours back by itself.
  palettes.picture_palette = palettes.saved_palette;
  UploadPicturePalette(machine.display(), palettes);
}

}  // namespace vgashow
