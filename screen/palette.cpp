/*
 * Steps palettes in memory and sends them to the display's DAC. The fades share one loop, RunFade,
 * which changes only current_palette and uploads it after each step; picture_palette serves as the
 * target and is only read. A fade therefore starts from whatever current_palette holds, not from
 * what the DAC shows.
 */
#include "screen/palette.h"

#include "platform/platform.h"

namespace vgashow {

void FadeInStep(Palette& current, const Palette& target) {
  for (std::size_t k = 0; k < current.size(); ++k) {
    if (current[k] < target[k]) ++current[k];
  }
}

void FadeOutStep(Palette& current) {
  for (std::uint8_t& level : current) {
    if (level > 0) --level;
  }
}

// A component already at or below its target stays put: 63 with a target of 20 needs 43 steps, 10
// with the same target none.
void FadeDownToStep(Palette& current, const Palette& target) {
  for (std::size_t k = 0; k < current.size(); ++k) {
    if (current[k] > target[k]) --current[k];
  }
}

void SetDacEntry(Display& display, std::uint8_t index, std::uint8_t red, std::uint8_t green,
                 std::uint8_t blue) {
  display.SetDacEntry(index, red, green, blue);
}

void FillDac(Display& display, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and never end the loop.
  for (int entry = 0; entry < 256; ++entry) {
    SetDacEntry(display, static_cast<std::uint8_t>(entry), red, green, blue);
  }
}

void UploadPalette(Display& display, const Palette& palette) {
  for (int entry = 0; entry < 256; ++entry) {
    const std::size_t at = static_cast<std::size_t>(entry) * 3;
    SetDacEntry(display, static_cast<std::uint8_t>(entry), palette[at], palette[at + 1],
                palette[at + 2]);
  }
}

void UploadPicturePalette(Display& display, const Palettes& palettes) {
  UploadPalette(display, palettes.picture_palette);
}

namespace {

template <typename Step>
void RunFade(Platform& platform, Palettes& palettes, std::uint16_t delay_ms, Step step) {
  // 6-bit levels differ by at most 63, so 64 steps complete any fade; the last one then uploads an
  // unchanged palette and still waits.
  for (int n = 0; n < kFadeSteps; ++n) {
    step(palettes);
    UploadPalette(platform.display(), palettes.current_palette);
    platform.Delay(delay_ms);
  }
}

}  // namespace

void FadeIn(Platform& platform, Palettes& palettes, std::uint16_t delay_ms) {
  RunFade(platform, palettes, delay_ms,
          [](Palettes& p) { FadeInStep(p.current_palette, p.picture_palette); });
}

void FadeOut(Platform& platform, Palettes& palettes, std::uint16_t delay_ms) {
  RunFade(platform, palettes, delay_ms, [](Palettes& p) { FadeOutStep(p.current_palette); });
}

void FadeDownTo(Platform& platform, Palettes& palettes, std::uint16_t delay_ms) {
  RunFade(platform, palettes, delay_ms,
          [](Palettes& p) { FadeDownToStep(p.current_palette, p.picture_palette); });
}

}  // namespace vgashow
