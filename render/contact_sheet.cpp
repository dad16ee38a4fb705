/*
 * Composes a sheet of equally sized cells, each a scaled picture with a text label beneath it.
 * ComposeContactSheet checks the tiles, sizes the sheet and fills it with the background, then
 * takes the tiles in order: SheetPictureArea gives the place, a SharpScaler renders the palette
 * indices into a scratch buffer, and the result is copied in. DrawLabel then writes the text dot
 * by dot through FillRect, which does the clipping to the image.
 */
#include "render/contact_sheet.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <stdexcept>
#include <utility>

#include "content/dot_font.h"

namespace vgashow {
namespace {

// One pixel of space between letters at any size, so that a label such as
// "scene 10  position 12 row 32" fits a picture's width at twice the size.
constexpr int kLetterSpacing = 1;
constexpr int kLabelScale = 2;

// What a character the letters lack shows as.
constexpr DotLetter kBox{0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F, 0x00};

// The letters of `text`, one for each ASCII character and one box for each
// other character or UTF-8 sequence.
std::vector<const DotLetter*> LettersOf(std::string_view text) {
  std::vector<const DotLetter*> letters;
  for (std::size_t n = 0; n < text.size(); ++n) {
    if (const DotLetter* letter = FindDotLetter(text[n])) {
      letters.push_back(letter);
      continue;
    }
    letters.push_back(&kBox);
    const auto byte = static_cast<unsigned char>(text[n]);
    // A lead byte swallows the continuation bytes after it, so the two bytes C3 A9 give one box. A
    // stray continuation byte gets a box of its own.
    if (byte >= 0xC0) {
      while (n + 1 < text.size() && (static_cast<unsigned char>(text[n + 1]) & 0xC0) == 0x80) ++n;
    }
  }
  return letters;
}

// The spacing is not multiplied by `scale`; only the letter grows.
int LetterAdvance(int scale) {
  return kDotLetterWidth * scale + kLetterSpacing;
}

// The last letter has no spacing after it, hence the one subtracted.
int TextWidth(std::size_t letters, int scale) {
  return letters == 0 ? 0 : static_cast<int>(letters) * LetterAdvance(scale) - kLetterSpacing;
}

void FillRect(RgbImage& image, int x, int y, int width, int height, std::uint8_t level) {
  const int left = std::max(x, 0);
  const int right = std::min(x + width, image.width);
  const int top = std::max(y, 0);
  const int bottom = std::min(y + height, image.height);
  // Needed because a negative width would turn into a huge count in the fill below. An empty
  // height needs no such test, as the loop then does not run.
  if (left >= right) return;
  for (int row = top; row < bottom; ++row) {
    const auto start = (static_cast<std::size_t>(row) * static_cast<std::size_t>(image.width) +
                        static_cast<std::size_t>(left)) *
                       3;
    std::fill_n(image.rgb.begin() + static_cast<std::ptrdiff_t>(start),
                static_cast<std::size_t>(right - left) * 3, level);
  }
}

// Draws `label` in the band of `band_width` x kSheetLabelHeight pixels at
// (x, y), cut off at the band's right edge.
void DrawLabel(RgbImage& image, std::string_view label, int x, int y, int band_width) {
  const std::vector<const DotLetter*> letters = LettersOf(label);
  int scale = kLabelScale;
  // A label too wide even at scale 1 is still drawn, and the loop below cuts it at `right`.
  if (TextWidth(letters.size(), scale) > band_width) scale = 1;
  const int top = y + (kSheetLabelHeight - kDotLetterRows * scale) / 2;
  const int right = x + band_width;
  for (std::size_t n = 0; n < letters.size(); ++n) {
    const int left = x + static_cast<int>(n) * LetterAdvance(scale);
    if (left >= right) break;
    const DotLetter& letter = *letters[n];
    for (int row = 0; row < kDotLetterRows; ++row) {
      for (int dot = 0; dot < kDotLetterWidth; ++dot) {
        if (!HasDot(letter, row, dot)) continue;
        const int dot_x = left + dot * scale;
        // Trims a dot that straddles the band's edge: at scale 2, a dot starting one pixel before
        // `right` is drawn one pixel wide. Dots starting at or beyond the edge get no width and
        // are skipped.
        const int width = std::min(scale, right - dot_x);
        if (width > 0) FillRect(image, dot_x, top + row * scale, width, scale, kSheetLetterLevel);
      }
    }
  }
}

}  // namespace

// Tiles run left to right, then down: with 3 columns, tile 4 lands in column 1 of row 1, both
// counted from 0. `columns` must not be 0, as it is a divisor.
PixelRect SheetPictureArea(int tile, int columns) {
  PixelRect area;
  area.x = kSheetGap + (tile % columns) * (kSheetPictureWidth + kSheetGap);
  area.y = kSheetGap + (tile / columns) * (kSheetCellHeight + kSheetGap);
  area.width = kSheetPictureWidth;
  area.height = kSheetPictureHeight;
  return area;
}

RgbImage ComposeContactSheet(const std::vector<SheetTile>& tiles, int columns) {
  if (columns < 1) throw std::invalid_argument("a contact sheet has at least one column");
  // All tiles are checked before any drawing, because SharpScaler::Scale takes a bare pointer and
  // reads width times height indices without a bounds check. A tile with no picture size is
  // exempt, since its indices are not read.
  for (std::size_t n = 0; n < tiles.size(); ++n) {
    const SheetTile& tile = tiles[n];
    const bool empty = tile.width <= 0 || tile.height <= 0;
    if (!empty && tile.indices.size() != static_cast<std::size_t>(tile.width) *
                                             static_cast<std::size_t>(tile.height)) {
      throw std::invalid_argument("contact sheet tile " + std::to_string(n) +
                                  ": the indices do not fill its picture");
    }
  }
  RgbImage sheet;
  // Returning here also keeps `across` from becoming 0 and dividing by zero below.
  if (tiles.empty()) return sheet;
  const int count = static_cast<int>(tiles.size());
  const int across = std::min(columns, count);
  // Rounds up so that a partly filled last row counts: 7 tiles at 3 across give (7 + 2) / 3 = 3
  // rows.
  const int down = (count + across - 1) / across;
  // One gap more than there are cells, so the outer edges get one too.
  sheet.width = across * kSheetPictureWidth + (across + 1) * kSheetGap;
  sheet.height = down * kSheetCellHeight + (down + 1) * kSheetGap;
  sheet.rgb.assign(
      static_cast<std::size_t>(sheet.width) * static_cast<std::size_t>(sheet.height) * 3,
      kSheetBackgroundLevel);

  // One scaler for each picture size.
  std::map<std::pair<int, int>, SharpScaler> scalers;
  // Reused for each tile. Scale writes the whole target, black bars included, so nothing of the
  // previous picture remains.
  std::vector<std::uint8_t> picture(static_cast<std::size_t>(kSheetPictureWidth) *
                                    kSheetPictureHeight * 3);
  const auto picture_row_bytes = static_cast<std::size_t>(kSheetPictureWidth) * 3;
  for (int n = 0; n < count; ++n) {
    const SheetTile& tile = tiles[static_cast<std::size_t>(n)];
    const PixelRect area = SheetPictureArea(n, across);
    // A tile without a picture becomes a black rectangle and still gets its label.
    if (tile.width <= 0 || tile.height <= 0) {
      FillRect(sheet, area.x, area.y, area.width, area.height, 0);
    } else {
      auto scaler = scalers.find({tile.width, tile.height});
      if (scaler == scalers.end()) {
        // Tiles of one size can share a scaler because it holds only size-dependent tables;
        // indices and colours are passed to each Scale call.
        scaler = scalers
                     .try_emplace({tile.width, tile.height}, tile.width, tile.height,
                                  kSheetPictureWidth, kSheetPictureHeight)
                     .first;
      }
      scaler->second.Scale(tile.indices.data(), tile.dac, picture.data());
      // Copied row by row, since a sheet row is longer than a picture row.
      for (int y = 0; y < kSheetPictureHeight; ++y) {
        const auto to =
            (static_cast<std::size_t>(area.y + y) * static_cast<std::size_t>(sheet.width) +
             static_cast<std::size_t>(area.x)) *
            3;
        std::copy_n(picture.begin() + static_cast<std::ptrdiff_t>(y * picture_row_bytes),
                    picture_row_bytes, sheet.rgb.begin() + static_cast<std::ptrdiff_t>(to));
      }
    }
    DrawLabel(sheet, tile.label, area.x, area.y + area.height, area.width);
  }
  return sheet;
}

}  // namespace vgashow
