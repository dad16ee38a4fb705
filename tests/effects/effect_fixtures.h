#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "effects/rotation_kernel.h"
#include "platform/display.h"
#include "screen/palette.h"
#include "support/test_machine.h"

namespace vgashow::testing {

// A palette whose 256 entries all differ, each a 6-bit level.
inline Palette DistinctPalette() {
  Palette palette;
  for (std::size_t e = 0; e < 256; ++e) {
    palette[3 * e] = static_cast<std::uint8_t>(e % 64);
    palette[3 * e + 1] = static_cast<std::uint8_t>((e / 64) * 16 + e % 7);
    palette[3 * e + 2] = static_cast<std::uint8_t>(63 - e % 61);
  }
  return palette;
}

inline Palette TurnedBy(Palette palette, int steps) {
  for (int step = 0; step < steps; ++step) RotatePalette(palette);
  return palette;
}

inline DacLevels AsDac(const Palette& palette) {
  DacLevels dac;
  std::copy(palette.begin(), palette.end(), dac.begin());
  return dac;
}

// A picture with a different value at most offsets.
inline FrameBuffer PatternPicture(std::uint8_t seed = 0) {
  FrameBuffer picture;
  for (std::size_t p = 0; p < picture.size(); ++p) {
    picture[p] = static_cast<std::uint8_t>((p * 7 + p / 320 * 13 + seed) & 0xFF);
  }
  return picture;
}

// Every visible state the machine publishes while an effect runs.
struct PublishLog {
  explicit PublishLog(TestMachine& test) {
    test.backend.OnPublish([this](const DisplayFrameView& view) {
      dacs.push_back(*view.dac);
      if (view.pixel_bytes == kScreenBytes) {
        FrameBuffer screen;
        std::copy(view.pixels, view.pixels + kScreenBytes, screen.begin());
        screens.push_back(screen);
      }
    });
  }
  std::vector<DacLevels> dacs;
  std::vector<FrameBuffer> screens;
};

// `screens` with each run of equal neighbours taken as one.
inline std::vector<FrameBuffer> Collapsed(const std::vector<FrameBuffer>& screens) {
  std::vector<FrameBuffer> collapsed;
  for (const FrameBuffer& screen : screens) {
    if (collapsed.empty() || collapsed.back() != screen) collapsed.push_back(screen);
  }
  return collapsed;
}

// The time the paced copies to the Screen take for `frames` frames: every
// copy after the first waits out a 70th of a second.
inline ClockTime PacedFrames(int frames) {
  return (frames - 1) * FramePeriod(70);
}

}  // namespace vgashow::testing
