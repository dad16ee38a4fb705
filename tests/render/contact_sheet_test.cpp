/*
 * Checks the contact sheet, a grid of pictures with a label band under each, composed into one RGB
 * image. The tests build SheetTiles with known indices and DAC colours, pass them to
 * ComposeContactSheet and read pixels back at the places SheetPictureArea gives for a tile number
 * and column count. That column count must match the one used for composing, or the areas point at
 * the wrong pixels. Pictures are compared with the DAC colours or with SharpScaler's output, and
 * labels by counting or comparing light pixels.
 */
#include "render/contact_sheet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "content/dot_font.h"
#include "platform/display.h"

namespace vgashow {
namespace {

// A picture all in one index, with a DAC where each index is its own colour.
SheetTile UniformTile(int width, int height, std::uint8_t index, std::string label) {
  SheetTile tile;
  tile.width = width;
  tile.height = height;
  tile.indices.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), index);
  // DAC levels run from 0 to 63. Red and blue repeat after 64 entries, and green tells the repeats
  // apart: index 10 gives (10, 2, 53) and index 74 gives (10, 18, 53).
  for (int n = 0; n < 256; ++n) {
    tile.dac[n * 3] = static_cast<std::uint8_t>(n % 64);
    tile.dac[n * 3 + 1] = static_cast<std::uint8_t>((n / 4) % 64);
    tile.dac[n * 3 + 2] = static_cast<std::uint8_t>(63 - n % 64);
  }
  tile.label = std::move(label);
  return tile;
}

// Three bytes a pixel, row after row from the top. Nothing checks the bounds, so x and y must lie
// inside the image.
const std::uint8_t* At(const RgbImage& image, int x, int y) {
  return &image.rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                     static_cast<std::size_t>(x)) *
                    3];
}

// All three channels must be high. The colours of UniformTile fail this, because their red and
// blue levels add up to 63 and so cannot both be near the top.
bool Light(const std::uint8_t* pixel) {
  return pixel[0] >= 200 && pixel[1] >= 200 && pixel[2] >= 200;
}

// Light pixels inside the rectangle.
int LightPixels(const RgbImage& image, int x, int y, int width, int height) {
  int count = 0;
  for (int row = y; row < y + height; ++row) {
    for (int column = x; column < x + width; ++column) count += Light(At(image, column, row));
  }
  return count;
}

// A uniform picture in a colour that is not light, so that light pixels can
// only be letters.
std::vector<SheetTile> TwelveTiles() {
  std::vector<SheetTile> tiles;
  for (int n = 0; n < 12; ++n) {
    // Tiles 0, 3, 6 and 9 are 640x480 and the rest 320x200, so both shrinking and stretching to
    // the 320x240 cell take place on one sheet.
    const bool title = n % 3 == 0;
    tiles.push_back(UniformTile(title ? 640 : 320, title ? 480 : 200,
                                static_cast<std::uint8_t>(10 + n * 7),
                                "scene " + std::to_string(n + 1) + "  position 2 row 32"));
  }
  return tiles;
}

TEST(ContactSheetTest, TwelveTilesInFourColumnsMakeThreeRows) {
  const RgbImage sheet = ComposeContactSheet(TwelveTiles(), 4);
  EXPECT_EQ(sheet.width, 4 * 320 + 5 * kSheetGap);
  EXPECT_EQ(sheet.height, 3 * (240 + kSheetLabelHeight) + 4 * kSheetGap);
  EXPECT_EQ(sheet.rgb.size(),
            static_cast<std::size_t>(sheet.width) * static_cast<std::size_t>(sheet.height) * 3);
  // The last tile sits in the bottom right corner, one gap from the edges.
  const PixelRect last = SheetPictureArea(11, 4);
  EXPECT_EQ(last.x + last.width + kSheetGap, sheet.width);
  EXPECT_EQ(last.y + last.height + kSheetLabelHeight + kSheetGap, sheet.height);
}

TEST(ContactSheetTest, FewerTilesThanColumnsMakeOneRowOfThem) {
  std::vector<SheetTile> tiles = TwelveTiles();
  tiles.resize(3);
  const RgbImage sheet = ComposeContactSheet(tiles, 4);
  // The sheet is as wide as the three tiles need; the fourth column asked for takes no space.
  EXPECT_EQ(sheet.width, 3 * 320 + 4 * kSheetGap);
  EXPECT_EQ(sheet.height, 240 + kSheetLabelHeight + 2 * kSheetGap);
}

TEST(ContactSheetTest, EachPictureShowsItsColourThroughItsDac) {
  const std::vector<SheetTile> tiles = TwelveTiles();
  const RgbImage sheet = ComposeContactSheet(tiles, 4);
  for (int n = 0; n < 12; ++n) {
    const SheetTile& tile = tiles[static_cast<std::size_t>(n)];
    const PixelRect area = SheetPictureArea(n, 4);
    // The picture is uniform, so its first index stands for all of them.
    const std::uint8_t index = tile.indices[0];
    // The centre and two opposite corners: a picture that is shifted, too small or blended with
    // the background at its edge fails at a corner even when its centre is right.
    for (const auto& [x, y] : {std::pair{area.width / 2, area.height / 2}, std::pair{0, 0},
                               std::pair{area.width - 1, area.height - 1}}) {
      const std::uint8_t* pixel = At(sheet, area.x + x, area.y + y);
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(pixel[c], WidenDacLevel(tile.dac[index * 3 + c]))
            << "tile " << n << " at (" << x << "," << y << ") channel " << c;
      }
    }
    // The gap just left of the picture is background.
    EXPECT_EQ(At(sheet, area.x - 1, area.y + area.height / 2)[0], kSheetBackgroundLevel);
  }
}

TEST(ContactSheetTest, PicturesAreScaledAsTheWindowScalesThem) {
  // A checkerboard of single pixels, with 200 rows stretched to 240: five source rows cover six on
  // the sheet, so a different way of blending rows would show.
  SheetTile tile = UniformTile(320, 200, 0, "");
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x)
      tile.indices[static_cast<std::size_t>(y) * 320 + x] = (x + y) & 1 ? 5 : 200;
  }
  const RgbImage sheet = ComposeContactSheet({tile}, 1);
  SharpScaler scaler(320, 200, 320, 240);
  std::vector<std::uint8_t> want(320 * 240 * 3);
  scaler.Scale(tile.indices.data(), tile.dac, want.data());
  const PixelRect area = SheetPictureArea(0, 1);
  // Mismatches are counted and checked once, as a failure for each of the 230400 channel values
  // would bury the report.
  int wrong = 0;
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      for (int c = 0; c < 3; ++c) {
        wrong += At(sheet, area.x + x, area.y + y)[c] !=
                 want[(static_cast<std::size_t>(y) * 320 + x) * 3 + c];
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(ContactSheetTest, LabelsDrawLightLettersUnderTheirOwnPictureOnly) {
  std::vector<SheetTile> tiles = TwelveTiles();
  tiles[5].label.clear();
  // Far too long even at the small size: cut off at the picture's width.
  tiles[7].label = std::string(200, 'W');
  const RgbImage sheet = ComposeContactSheet(tiles, 4);
  // Light pixels of the whole sheet, to be compared with the sum over the label bands. The bands
  // do not overlap, so equal totals mean that no letter pixel lies outside a band.
  int everywhere = 0;
  for (int y = 0; y < sheet.height; ++y) {
    for (int x = 0; x < sheet.width; ++x) everywhere += Light(At(sheet, x, y));
  }
  int in_bands = 0;
  for (int n = 0; n < 12; ++n) {
    const PixelRect area = SheetPictureArea(n, 4);
    EXPECT_EQ(LightPixels(sheet, area.x, area.y, area.width, area.height), 0) << "tile " << n;
    const int band =
        LightPixels(sheet, area.x, area.y + area.height, area.width, kSheetLabelHeight);
    if (n == 5) {
      EXPECT_EQ(band, 0) << "an empty label draws nothing";
    } else {
      EXPECT_GT(band, 100) << "tile " << n;
    }
    in_bands += band;
  }
  // Nothing in the gaps, nothing past the long label's picture.
  EXPECT_EQ(everywhere, in_bands);
}

TEST(ContactSheetTest, ALabelReadsAsItsLetters) {
  // "-" at twice the size: one row of five dots, 10 x 2 pixels, and the
  // same label in two tiles draws the same pixels.
  const RgbImage sheet = ComposeContactSheet({UniformTile(4, 3, 1, "-")}, 1);
  const PixelRect area = SheetPictureArea(0, 1);
  EXPECT_EQ(LightPixels(sheet, area.x, area.y + area.height, area.width, kSheetLabelHeight),
            10 * 2);
  const RgbImage two =
      ComposeContactSheet({UniformTile(4, 3, 1, "Ab:9"), UniformTile(8, 6, 2, "Ab:9")}, 2);
  const PixelRect first = SheetPictureArea(0, 2);
  const PixelRect second = SheetPictureArea(1, 2);
  // The two tiles differ in picture size and colour but share their text, so a label that depended
  // on the picture would differ here.
  int differences = 0;
  for (int y = 0; y < kSheetLabelHeight; ++y) {
    for (int x = 0; x < first.width; ++x) {
      differences += Light(At(two, first.x + x, first.y + first.height + y)) !=
                     Light(At(two, second.x + x, second.y + second.height + y));
    }
  }
  EXPECT_EQ(differences, 0);
  // Every pixel of the band is the font's: each dot a 2x2 square, letters
  // one pixel apart, the eight rows centred in the band.
  const std::string text = "AN gy~9";
  const RgbImage font = ComposeContactSheet({UniformTile(4, 3, 1, text)}, 1);
  const int top = (kSheetLabelHeight - kDotLetterRows * 2) / 2;
  int wrong = 0;
  for (int y = 0; y < kSheetLabelHeight; ++y) {
    for (int x = 0; x < area.width; ++x) {
      // A letter takes its dots at two pixels each plus one pixel of gap. For letters five dots
      // wide that is 11 pixels: x = 12 is letter 1, dot 0, while x = 10 gives dot 5 of letter 0,
      // which is the gap and fails the dot < kDotLetterWidth test below.
      const int letter = x / (kDotLetterWidth * 2 + 1);
      const int dot = (x % (kDotLetterWidth * 2 + 1)) / 2;
      const int row = (y - top) / 2;
      // Testing y >= top separately is needed because integer division rounds towards zero: one
      // line above the letters, (y - top) / 2 is -1 / 2 = 0 and would pass for row 0. The range
      // checks come before the lookup so that text and the font are not read past their ends.
      const bool want = y >= top && row < kDotLetterRows &&
                        letter < static_cast<int>(text.size()) && dot < kDotLetterWidth &&
                        HasDot(*FindDotLetter(text[static_cast<std::size_t>(letter)]), row, dot);
      wrong += Light(At(font, area.x + x, area.y + area.height + y)) != want;
    }
  }
  EXPECT_EQ(wrong, 0);
  // Unknown characters show as a box; a UTF-8 sequence as one box.
  const RgbImage boxes =
      ComposeContactSheet({UniformTile(4, 3, 1, "\x01"), UniformTile(4, 3, 1, "\xC3\xA4")}, 2);
  // Five dots each for top and bottom, and five for each side without its corners. At four pixels
  // a dot that makes 80, and the two-byte sequence must give 80 as well, not 160.
  const int box = (5 + 5 + 5 + 5) * 4;  // the outline of 5 x 7 dots: 20 dots at 2x2 pixels
  EXPECT_EQ(LightPixels(boxes, first.x, first.y + first.height, first.width, kSheetLabelHeight),
            box);
  EXPECT_EQ(LightPixels(boxes, second.x, second.y + second.height, second.width, kSheetLabelHeight),
            box);
}

TEST(ContactSheetTest, NoTilesGiveAnEmptyImage) {
  const RgbImage sheet = ComposeContactSheet({}, 4);
  EXPECT_EQ(sheet.width, 0);
  EXPECT_EQ(sheet.height, 0);
  EXPECT_TRUE(sheet.rgb.empty());
}

TEST(ContactSheetTest, ATileWithNoPictureShowsBlack) {
  // Width, height and indices keep their defaults; the tile still gets a full 320x240 cell and its
  // label.
  SheetTile tile;
  tile.label = "text mode";
  const RgbImage sheet = ComposeContactSheet({tile}, 3);
  const PixelRect area = SheetPictureArea(0, 3);
  ASSERT_EQ(sheet.width, 320 + 2 * kSheetGap);
  const std::uint8_t* centre = At(sheet, area.x + 160, area.y + 120);
  // The OR of the channels is 0 only when all three are 0.
  EXPECT_EQ(centre[0] | centre[1] | centre[2], 0);
  EXPECT_GT(LightPixels(sheet, area.x, area.y + area.height, area.width, kSheetLabelHeight), 0);
}

TEST(ContactSheetTest, RefusesBadInput) {
  EXPECT_THROW(ComposeContactSheet(TwelveTiles(), 0), std::invalid_argument);
  SheetTile short_tile = UniformTile(320, 200, 1, "short");
  // Leaves 63999 indices for a picture of 64000; a mismatch with width times height must be
  // refused before it is scaled.
  short_tile.indices.pop_back();
  EXPECT_THROW(ComposeContactSheet({short_tile}, 1), std::invalid_argument);
}

}  // namespace
}  // namespace vgashow
