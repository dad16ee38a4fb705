#pragma once

#include <array>
#include <cstdint>

#include "platform/display.h"

namespace vgashow {

class Platform;

// 256 entries of red, green, blue, each a 6-bit DAC level held in a byte;
// entry e is bytes 3e, 3e + 1 and 3e + 2.
using Palette = std::array<std::uint8_t, 768>;

// The show's three palettes, all 0 at the start.
struct Palettes {
  Palette current_palette{};  // CurrentPalette: what the fades step and upload
  Palette picture_palette{};  // PicturePalette: what the picture readers fill
  Palette saved_palette{};    // SavedPalette: the palette rotation's backup
};

// One step of each fade, applied to every component in ascending order.
// FadeIn raises a component below its target by one, FadeOut lowers any
// component above 0 by one, FadeDownTo lowers a component above its target
// by one; nothing else moves.
void FadeInStep(Palette& current, const Palette& target);
void FadeOutStep(Palette& current);
void FadeDownToStep(Palette& current, const Palette& target);

// A fade always takes this many steps, however little is left to change.
inline constexpr int kFadeSteps = 64;

void SetDacEntry(Display& display, std::uint8_t index, std::uint8_t red, std::uint8_t green,
                 std::uint8_t blue);
// Every DAC entry, 0 to 255, set to one colour; no palette in memory changes.
void FillDac(Display& display, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
// All 256 entries of `palette` into the DAC, entry 0 first.
void UploadPalette(Display& display, const Palette& palette);
// PicturePalette into the DAC; CurrentPalette is not touched.
void UploadPicturePalette(Display& display, const Palettes& palettes);

// The fades: 64 steps, each stepping CurrentPalette, uploading it and
// waiting `delay_ms`.
void FadeIn(Platform& platform, Palettes& palettes, std::uint16_t delay_ms);
void FadeOut(Platform& platform, Palettes& palettes, std::uint16_t delay_ms);
void FadeDownTo(Platform& platform, Palettes& palettes, std::uint16_t delay_ms);

}  // namespace vgashow
