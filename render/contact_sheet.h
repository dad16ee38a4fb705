#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display.h"
#include "screen/sharp_scale.h"

namespace vgashow {

// One picture of a contact sheet: width * height palette indices, rows
// tightly packed, the DAC they show through, and a line of text to go under
// it. A tile whose width or height is 0 shows as a black picture.
struct SheetTile {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> indices;
  DacLevels dac{};
  std::string label;
};

// An 8-bit RGB picture, rows tightly packed (width * 3 bytes), row 0 on top.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

// The sheet's layout: each picture fills a 4:3 area of 320x240 pixels,
// scaled as the window scales it (SharpScaler); its label runs beneath it in
// a band of kSheetLabelHeight pixels; tiles and the sheet's edges are
// kSheetGap pixels apart.
inline constexpr int kSheetPictureWidth = 320;
inline constexpr int kSheetPictureHeight = 240;
inline constexpr int kSheetLabelHeight = 22;
inline constexpr int kSheetGap = 6;
inline constexpr int kSheetCellHeight = kSheetPictureHeight + kSheetLabelHeight;
// The sheet's background and label band, and the label's letters.
inline constexpr std::uint8_t kSheetBackgroundLevel = 40;
inline constexpr std::uint8_t kSheetLetterLevel = 255;

// Lays `tiles` out left to right, then top to bottom, min(columns, tiles)
// to a row, on a dark grey background. Each label runs in white in the dot
// letters of content/dot_font.h at twice their size, which fits 29 characters under a picture; a
// longer label is drawn at their own size, and what still does not fit is cut off. The letters
// cover printable ASCII; any other character, and each UTF-8 sequence, shows as a box. No tiles
// give an empty image. Throws std::invalid_argument when `columns` is below 1 or a tile's indices
// do not fill its picture.
RgbImage ComposeContactSheet(const std::vector<SheetTile>& tiles, int columns);

// Where tile `tile`'s picture lands on a sheet of `columns` columns.
PixelRect SheetPictureArea(int tile, int columns);

}  // namespace vgashow
