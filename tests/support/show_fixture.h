#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/display.h"
#include "screen/palette.h"
#include "support/pictures_files.h"

namespace vgashow::testing {

// How a small whole show is made.
struct FixtureOptions {
  // The module's row: 60 ms (speed 3 at tempo 125) or 30 ms (tempo 250).
  int row_ms = 60;
  // Records 1, 5, 6, 10 and 11, the pictures drawn straight onto the
  // Screen, carry a palette of their own (false: none).
  bool own_palettes_on_screen_records = true;
};

// The data of a small show, made in the test: two 640x480 titles, eleven
// distinct scene pictures with palettes, a lightning palette and seven
// frames, and a 19-pattern module that plays positions 0 to 18 in order.
struct FixtureShow {
  std::array<std::vector<std::uint8_t>, 2> title_pixels;
  std::array<Palette, 2> title_palettes{};
  std::array<FrameBuffer, 11> pictures{};
  std::array<Palette, 11> palettes{};
  std::array<std::uint8_t, 11> types{};
  Palette lightning_palette{};
  std::array<FrameBuffer, 7> lightning_frames{};

  std::vector<std::uint8_t> titles_file;
  std::vector<std::uint8_t> pictures_file;
  std::vector<std::uint8_t> lightning_file;
  std::vector<std::uint8_t> module_file;

  // Whether record n (1 to 11) replaces PicturePalette.
  bool CarriesPalette(int record) const;
  void WriteTo(const ScratchFolder& folder) const;
};

FixtureShow MakeFixtureShow(const FixtureOptions& options = {});

}  // namespace vgashow::testing
